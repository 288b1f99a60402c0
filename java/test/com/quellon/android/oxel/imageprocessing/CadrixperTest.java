package com.quellon.android.oxel.imageprocessing;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The entry points' results through the real class and the built library. */
class CadrixperTest {
  private long handle;

  @BeforeEach
  void start() {
    handle = Cadrixper.init();
    assertTrue(handle != 0 && handle != -2 && handle != -3, "init gave " + handle);
  }

  @AfterEach
  void stop() {
    Cadrixper.release(handle);
  }

  private void setPlainImage(int width, int height) {
    byte[] pixels = Pictures.plainBgr(width, height);
    assertNotEquals(0, Cadrixper.setImage(handle, pixels, width, height, Pictures.BGR24));
  }

  @Test
  void aZeroHandleIsAnsweredAtOnceAndTouchesNoArray() {
    int[] rect = {9, 9, 9, 9};
    byte[] map = {9, 9, 9, 9};
    assertEquals(0, Cadrixper.setImage(0, new byte[1024], 16, 16, Pictures.RGBA32));
    assertEquals(0, Cadrixper.setImageByteBuf(0, new byte[1024], 16, 16, Pictures.RGBA32));
    assertEquals(0, Cadrixper.setImageIntBuf(0, new int[256], 16, 16, Pictures.ARGB32));
    assertEquals(-4, Cadrixper.SetCropAreaThreshold(0, 0.5f));
    assertFalse(Cadrixper.setCompositionThreshold(0, 0, 0.5f));
    assertEquals(-4, Cadrixper.setROI(0, 0, 0, 1, 1));
    assertFalse(Cadrixper.addRect(0, 0, 0, 1, 1));
    assertEquals(-4, Cadrixper.findObjectRect(0, rect));
    assertFalse(Cadrixper.findObjRect(0, rect));
    assertEquals(-4, Cadrixper.getFeatureMap(0, map));
    assertEquals(-4, Cadrixper.findCropRect(0, 1, 1, rect));
    assertFalse(Cadrixper.getThumbnailRect(0, 1, 1, rect));
    assertEquals(-4, Cadrixper.releaseOneImage(0));
    Cadrixper.release(0);
    assertArrayEquals(new int[] {9, 9, 9, 9}, rect);
    assertArrayEquals(new byte[] {9, 9, 9, 9}, map);
  }

  @Test
  void imageSettersCompareTheArrayWithTheFormatsSize() {
    assertEquals(0, Cadrixper.setImage(handle, new byte[1023], 16, 16, Pictures.RGBA32));
    assertNotEquals(0, Cadrixper.setImage(handle, new byte[1024], 16, 16, Pictures.RGBA32));
    assertNotEquals(0, Cadrixper.setImageByteBuf(handle, new byte[768], 16, 16, Pictures.BGR24));
    assertEquals(0, Cadrixper.setImageIntBuf(handle, new int[255], 16, 16, Pictures.ARGB32));
    assertNotEquals(0, Cadrixper.setImageIntBuf(handle, new int[256], 16, 16, Pictures.ARGB32));
    // Sized, but not taken.
    assertEquals(0, Cadrixper.setImage(handle, new byte[768], 16, 16, Pictures.PACKED24));
    assertEquals(0, Cadrixper.setImageIntBuf(handle, new int[768], 16, 16, Pictures.BGR24));
  }

  @Test
  void aShortArrayKeepsThePreviousImageAndARefusedOneEndsIt() {
    setPlainImage(40, 30);
    int[] rect = new int[4];
    assertEquals(0, Cadrixper.setImage(handle, new byte[10], 16, 16, Pictures.RGBA32));
    assertEquals(0, Cadrixper.findCropRect(handle, 1, 1, rect));
    assertArrayEquals(new int[] {5, 0, 35, 30}, rect);
    // Long enough, but a side below 16: the flat setter drops the image.
    assertEquals(0, Cadrixper.setImage(handle, new byte[15 * 16 * 4], 15, 16, Pictures.RGBA32));
    assertEquals(-5, Cadrixper.findObjectRect(handle, rect));
    assertEquals(-5, Cadrixper.findCropRect(handle, 1, 1, rect));
  }

  @Test
  void nullArraysAreTooShort() {
    assertEquals(0, Cadrixper.setImage(handle, null, 16, 16, Pictures.RGBA32));
    assertEquals(0, Cadrixper.setImageIntBuf(handle, null, 16, 16, Pictures.ARGB32));
    setPlainImage(40, 30);
    assertEquals(-1, Cadrixper.findObjectRect(handle, null));
    assertFalse(Cadrixper.findObjRect(handle, null));
    assertEquals(-1, Cadrixper.findCropRect(handle, 1, 1, null));
    assertFalse(Cadrixper.getThumbnailRect(handle, 1, 1, null));
    assertEquals(-1, Cadrixper.getFeatureMap(handle, null));
    assertEquals(-1, Cadrixper.convertARGBToGray(null, new int[4], 2, 2));
    assertEquals(-1, Cadrixper.convertARGBToGray(new byte[4], null, 2, 2));
    assertEquals(-1, Cadrixper.convertGRAYToARGB(null, new int[4], 2, 2));
    assertEquals(-1, Cadrixper.convertGRAYToARGB(new byte[4], null, 2, 2));
    // Nothing to convert needs no array at all.
    assertEquals(0, Cadrixper.convertARGBToGray(null, null, 0, 5));
    assertEquals(0, Cadrixper.convertGRAYToARGB(null, null, 5, 0));
  }

  @Test
  void rectangleRequestsNeedFourElementsAndLeaveTheRestAlone() {
    setPlainImage(40, 30);
    int[] three = {7, 7, 7};
    assertEquals(-1, Cadrixper.findObjectRect(handle, three));
    assertFalse(Cadrixper.findObjRect(handle, three));
    assertEquals(-1, Cadrixper.findCropRect(handle, 1, 1, three));
    assertFalse(Cadrixper.getThumbnailRect(handle, 1, 1, three));
    assertArrayEquals(new int[] {7, 7, 7}, three);

    int[] six = {7, 7, 7, 7, 7, 7};
    assertEquals(0, Cadrixper.findCropRect(handle, 1, 1, six));
    assertArrayEquals(new int[] {5, 0, 35, 30, 7, 7}, six);
    assertTrue(Cadrixper.getThumbnailRect(handle, 4, 3, six));
    assertArrayEquals(new int[] {0, 0, 40, 30, 7, 7}, six);
  }

  @Test
  void featureMapNeedsWidthTimesHeightBytes() {
    setPlainImage(40, 30);
    byte[] tooShort = new byte[1199];
    assertEquals(-1, Cadrixper.getFeatureMap(handle, tooShort));
    assertArrayEquals(new byte[1199], tooShort);
    byte[] map = new byte[1201];
    map[1200] = 42;
    assertEquals(0, Cadrixper.getFeatureMap(handle, map));
    assertEquals(42, map[1200]);
  }

  @Test
  void withoutAnImageTheRequestsAnswerMinusFive() {
    setPlainImage(40, 30);
    assertEquals(0, Cadrixper.releaseOneImage(handle));
    assertEquals(-5, Cadrixper.findObjectRect(handle, new int[4]));
    assertEquals(-5, Cadrixper.findCropRect(handle, 1, 1, new int[4]));
    // With no image the map needs no bytes, and the flat request has none to give.
    assertEquals(-5, Cadrixper.getFeatureMap(handle, new byte[0]));
  }

  @Test
  void thresholdsAreTakenWhateverTheirValue() {
    assertEquals(0, Cadrixper.SetCropAreaThreshold(handle, -3.0f));
    assertTrue(Cadrixper.setCompositionThreshold(handle, 12345, 0.5f));
    assertTrue(Cadrixper.setCompositionThreshold(handle, Integer.MIN_VALUE, Float.NaN));
  }

  @Test
  void facesMustLieInsideTheImage() {
    int[] pixels = Pictures.discArgb(640, 480, 320, 240, 50);
    assertNotEquals(0, Cadrixper.setImageIntBuf(handle, pixels, 640, 480, Pictures.ARGB32));
    assertEquals(0, Cadrixper.setROI(handle, 600, 0, 640, 480));
    assertEquals(-1, Cadrixper.setROI(handle, 600, 0, 641, 10));
    assertTrue(Cadrixper.addRect(handle, 10, 10, 20, 20));
    assertFalse(Cadrixper.addRect(handle, -1, 0, 9, 10));
  }

  @ParameterizedTest(name = "corners {0},{1},{2},{3} give {4}")
  @CsvSource({
      // Reversed corners: negative sides, refused.
      "600, 400, 440, 280, -1",
      "10, 10, 5, 20, -1",
      "10, 10, 20, 5, -1",
      // A side of 0 is kept.
      "10, 10, 10, 20, 0",
      "10, 10, 20, 10, 0",
  })
  void
  facesWithReversedCornersAreRefused(int x1, int y1, int x2, int y2, int code) {
    int[] pixels = Pictures.discArgb(640, 480, 320, 240, 50);
    assertNotEquals(0, Cadrixper.setImageIntBuf(handle, pixels, 640, 480, Pictures.ARGB32));
    assertEquals(code, Cadrixper.setROI(handle, x1, y1, x2, y2));
    assertEquals(code == 0, Cadrixper.addRect(handle, x1, y1, x2, y2));
    // A refused face does not become the main face: the object stays inside the image.
    int[] object = new int[4];
    assertEquals(0, Cadrixper.findObjectRect(handle, object));
    String what = java.util.Arrays.toString(object);
    assertTrue(object[0] >= 0 && object[1] >= 0 && object[2] <= 640 && object[3] <= 480, what);
  }

  @ParameterizedTest(name = "{0}x{1} at {2}:{3}")
  @CsvSource({
      "16, 16, 1, 1000000, 7, 0, 8, 16",
      "640, 480, 1, 961, 319, 0, 320, 480",
      "448, 336, 1000, 1, 0, 167, 448, 168",
      "640, 480, 1000000, 1, 0, 239, 640, 240",
      "640, 480, 2000, 1, 0, 239, 640, 240",
      "640, 480, 2147483647, 1, 0, 239, 640, 240",
      "640, 480, 1, 2147483647, 319, 0, 320, 480",
  })
  void
  aspectsTooElongatedForAPixelGiveCropsOnePixelAcross(
      int width, int height, int aspectW, int aspectH, int left, int top, int right, int bottom) {
    setPlainImage(width, height);
    // Before any object request: the largest centred crop.
    int[] crop = new int[4];
    assertEquals(0, Cadrixper.findCropRect(handle, aspectW, aspectH, crop));
    assertArrayEquals(new int[] {left, top, right, bottom}, crop);
    // After detection: placed by the saliency, still one pixel across.
    assertTrue(Cadrixper.findObjRect(handle, new int[4]));
    assertTrue(Cadrixper.getThumbnailRect(handle, aspectW, aspectH, crop));
    String what = java.util.Arrays.toString(crop);
    assertTrue(crop[0] >= 0 && crop[1] >= 0 && crop[2] <= width && crop[3] <= height, what);
    assertEquals(right - left, crop[2] - crop[0], what);
    assertEquals(bottom - top, crop[3] - crop[1], what);
  }

  @Test
  void aWholeRequestOnAnImageWithAFace() {
    int width = 640;
    int height = 480;
    int[] pixels = Pictures.discArgb(width, height, 450, 200, 80);
    assertNotEquals(0, Cadrixper.setImageIntBuf(handle, pixels, width, height, Pictures.ARGB32));
    int[] face = {100, 100, 150, 160};
    assertTrue(Cadrixper.addRect(handle, face[0], face[1], face[2], face[3]));

    int[] object = new int[4];
    assertTrue(Cadrixper.findObjRect(handle, object));
    assertTrue(object[0] <= face[0] && object[1] <= face[1] && object[2] >= face[2]
            && object[3] >= face[3],
        "object " + java.util.Arrays.toString(object) + " holds the face");
    int[] again = new int[4];
    assertEquals(0, Cadrixper.findObjectRect(handle, again));
    assertArrayEquals(object, again);

    byte[] map = new byte[width * height];
    assertEquals(0, Cadrixper.getFeatureMap(handle, map));
    assertEquals((byte) 255, map[130 * width + 125], "the face is most salient");

    int[][] aspects = {{1, 1}, {16, 9}, {9, 16}, {4, 3}};
    for (int[] aspect : aspects) {
      int[] crop = new int[4];
      assertEquals(0, Cadrixper.findCropRect(handle, aspect[0], aspect[1], crop));
      String what = aspect[0] + ":" + aspect[1] + " " + java.util.Arrays.toString(crop);
      assertTrue(crop[0] >= 0 && crop[1] >= 0 && crop[2] <= width && crop[3] <= height, what);
      // With the default threshold every crop is the largest of its aspect.
      int w = crop[2] - crop[0];
      int h = crop[3] - crop[1];
      if (width * aspect[1] < height * aspect[0]) {
        assertEquals(width, w, what);
        assertEquals((width * aspect[1] + aspect[0] / 2) / aspect[0], h, what);
      } else {
        assertEquals(height, h, what);
        assertEquals((height * aspect[0] + aspect[1] / 2) / aspect[1], w, what);
      }
    }
    assertEquals(0, Cadrixper.releaseOneImage(handle));
  }

  @ParameterizedTest(name = "ARGB {0},{1},{2},{3} is gray {4}")
  @CsvSource({
      "255, 255,   0,   0,  76",
      "255,   0, 255,   0, 150",
      "255,   0,   0, 255,  29",
      "255, 255, 255, 255, 255",
      "  0, 255, 255, 255, 255",
      "255, 128, 128, 128, 128",
      "255,  16,  32,  48,  29",
  })
  void
  grayOfAColour(int a, int r, int g, int b, int gray) {
    byte[] out = {1, 1};
    int[] in = {a << 24 | r << 16 | g << 8 | b, 0xFFFFFFFF};
    assertEquals(0, Cadrixper.convertARGBToGray(out, in, 1, 1));
    assertEquals(gray, out[0] & 0xFF);
    assertEquals(1, out[1], "only width x height pixels are written");
  }

  @Test
  void grayBecomesOpaqueColour() {
    byte[] gray = {(byte) 200, 0, (byte) 255, 17, 99};
    int[] argb = {5, 5, 5, 5, 5, 5};
    assertEquals(0, Cadrixper.convertGRAYToARGB(gray, argb, 2, 2));
    assertArrayEquals(new int[] {0xFFC8C8C8, 0xFF000000, 0xFFFFFFFF, 0xFF111111, 5, 5}, argb);
  }

  @Test
  void sizesWhoseProductPassesTheIntRangeAreRefused() {
    // 65536 x 32768 pixels wrap to a negative 32-bit count; no array is that long.
    assertEquals(-1, Cadrixper.convertARGBToGray(new byte[4], new int[4], 65536, 32768));
    assertEquals(-1, Cadrixper.convertGRAYToARGB(new byte[4], new int[4], 65536, 65536));
  }
}
