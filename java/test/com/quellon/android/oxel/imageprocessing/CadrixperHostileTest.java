package com.quellon.android.oxel.imageprocessing;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The entry points under hostile use: null, empty and one-element-short arrays for every method,
 * sizes whose pixel count passes the int range, a zero handle for every method, and eight threads
 * with a handle each whose results must equal those of one thread. The threads run for the
 * seconds that the system property cadrix.hostile.seconds gives (5 by default).
 */
class CadrixperHostileTest {
  private static final int[] BYTE_FORMATS = {1, 2, 32, 512, 1024, 4096};
  private static final int[] INT_FORMATS = {1, 2, 4096};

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

  /** Bytes an input buffer of the format holds, as the library sizes it (no overflow here). */
  private static int bufferBytes(int format, int width, int height) {
    switch (format) {
      case 32:
        return width * height * 3;
      case 512:
      case 1024:
        return width * height + ((height + 1) >> 1) * ((width + 1) & ~1);
      default:
        return width * height * 4;
    }
  }

  private static byte[] filled(int n, int value) {
    byte[] a = new byte[n];
    Arrays.fill(a, (byte) value);
    return a;
  }

  /** A held image of 40 x 30, so that the requests get past the image check. */
  private void holdImage() {
    assertNotEquals(0, Cadrixper.setImage(handle, Pictures.plainBgr(40, 30), 40, 30, 32));
  }

  @Test
  void imageSettersRefuseNullEmptyAndShortArrays() {
    // Odd sizes, so that the YUV chroma grid rounds up.
    int w = 17;
    int h = 19;
    for (int format : BYTE_FORMATS) {
      int n = bufferBytes(format, w, h);
      for (byte[] pixels : new byte[][] {null, new byte[0], new byte[n - 1]}) {
        String what = "format " + format + " array " + (pixels == null ? "null" : pixels.length);
        holdImage();
        assertEquals(0, Cadrixper.setImage(handle, pixels, w, h, format), what);
        assertEquals(0, Cadrixper.setImageByteBuf(handle, pixels, w, h, format), what);
        // A refused array leaves the image that was held.
        assertEquals(0, Cadrixper.findCropRect(handle, 1, 1, new int[4]), what);
      }
      assertNotEquals(0, Cadrixper.setImage(handle, new byte[n], w, h, format), "format " + format);
    }
    for (int format : INT_FORMATS) {
      int n = w * h;
      for (int[] pixels : new int[][] {null, new int[0], new int[n - 1]}) {
        assertEquals(0, Cadrixper.setImageIntBuf(handle, pixels, w, h, format), "format " + format);
      }
      assertNotEquals(0, Cadrixper.setImageIntBuf(handle, new int[n], w, h, format));
    }
  }

  @Test
  void rectangleRequestsRefuseNullEmptyAndShortArraysAndTouchNothing() {
    holdImage();
    for (int[] rect : new int[][] {null, new int[0], {7, 7, 7}}) {
      String what = rect == null ? "null" : Arrays.toString(rect);
      assertAll(what,
          () -> assertEquals(-1, Cadrixper.findObjectRect(handle, rect)),
          () -> assertFalse(Cadrixper.findObjRect(handle, rect)),
          () -> assertEquals(-1, Cadrixper.findCropRect(handle, 16, 9, rect)),
          () -> assertFalse(Cadrixper.getThumbnailRect(handle, 16, 9, rect)));
      if (rect != null && rect.length == 3) assertArrayEquals(new int[] {7, 7, 7}, rect);
    }
  }

  @Test
  void featureMapRefusesNullEmptyAndShortArraysAndTouchesNothing() {
    holdImage();
    byte[] shortMap = filled(40 * 30 - 1, 9);
    assertEquals(-1, Cadrixper.getFeatureMap(handle, null));
    assertEquals(-1, Cadrixper.getFeatureMap(handle, new byte[0]));
    assertEquals(-1, Cadrixper.getFeatureMap(handle, shortMap));
    assertArrayEquals(filled(40 * 30 - 1, 9), shortMap);
  }

  @Test
  void grayConversionsRefuseNullEmptyAndShortArraysAndTouchNothing() {
    int w = 3;
    int h = 5;
    int n = w * h;
    for (int variant = 0; variant < 3; ++variant) {
      byte[] gray = variant == 0 ? null : variant == 1 ? new byte[0] : filled(n - 1, 9);
      int[] argb = variant == 0 ? null : variant == 1 ? new int[0] : new int[n - 1];
      if (argb != null) Arrays.fill(argb, 9);
      String what = "variant " + variant;
      assertEquals(-1, Cadrixper.convertARGBToGray(gray, new int[n], w, h), what);
      assertEquals(-1, Cadrixper.convertARGBToGray(new byte[n], argb, w, h), what);
      assertEquals(-1, Cadrixper.convertGRAYToARGB(gray, new int[n], w, h), what);
      assertEquals(-1, Cadrixper.convertGRAYToARGB(new byte[n], argb, w, h), what);
      if (variant == 2) {
        assertArrayEquals(filled(n - 1, 9), gray);
        int[] nines = new int[n - 1];
        Arrays.fill(nines, 9);
        assertArrayEquals(nines, argb);
      }
    }
  }

  @ParameterizedTest(name = "{0} x {1}")
  @CsvSource({
      "100000, 100000",
      "65536, 65536",
      "65536, 32768",
      "2147483647, 2",
      "2, 2147483647",
      "46341, 46341",
      "-16, -16",
      "-2147483648, -1",
      "16, -2147483648",
  })
  void hugeAndNegativeSizesAreRefused(int width, int height) {
    holdImage();
    for (int format : BYTE_FORMATS) {
      assertEquals(0, Cadrixper.setImage(handle, new byte[4096], width, height, format));
      assertEquals(0, Cadrixper.setImageByteBuf(handle, new byte[0], width, height, format));
    }
    for (int format : INT_FORMATS) {
      assertEquals(0, Cadrixper.setImageIntBuf(handle, new int[4096], width, height, format));
    }
    if (width > 0 && height > 0) {
      // The exact pixel count is far beyond the arrays.
      assertEquals(-1, Cadrixper.convertARGBToGray(new byte[4096], new int[4096], width, height));
      assertEquals(-1, Cadrixper.convertGRAYToARGB(new byte[4096], new int[4096], width, height));
    }
    if (width > 40 || height > 30) {
      // A face reaching past the held image is refused.
      assertEquals(-1, Cadrixper.setROI(handle, 0, 0, width, height));
    }
  }

  @Test
  void aLargeImageGoesThroughEveryRequest() {
    int w = 8192;
    int h = 8192;
    int[] pixels = Pictures.discArgb(w, h, 5000, 3000, 900);
    assertNotEquals(0, Cadrixper.setImageIntBuf(handle, pixels, w, h, 4096));
    pixels = null;
    assertTrue(Cadrixper.addRect(handle, 1000, 1000, 1600, 1800));
    int[] rect = new int[4];
    assertTrue(Cadrixper.findObjRect(handle, rect));
    byte[] map = new byte[w * h];
    assertEquals(0, Cadrixper.getFeatureMap(handle, map));
    for (int[] aspect : new int[][] {{1, 1000}, {1000, 1}, {16, 9}}) {
      assertTrue(Cadrixper.getThumbnailRect(handle, aspect[0], aspect[1], rect));
      assertTrue(rect[0] >= 0 && rect[1] >= 0 && rect[2] <= w && rect[3] <= h,
          Arrays.toString(rect));
    }
  }

  @ParameterizedTest
  @ValueSource(booleans = {false, true})
  void aZeroHandleIsRefusedByEveryMethodWhateverTheArrays(boolean nullArrays) {
    byte[] bytes = nullArrays ? null : filled(1024, 9);
    int[] ints = nullArrays ? null : new int[] {9, 9, 9, 9};
    int[] intsBefore = ints == null ? null : ints.clone();
    assertAll(
        () -> assertEquals(0, Cadrixper.setImage(0, bytes, 16, 16, 1)),
        () -> assertEquals(0, Cadrixper.setImageByteBuf(0, bytes, 16, 16, 1)),
        () -> assertEquals(0, Cadrixper.setImageIntBuf(0, ints, 2, 2, 4096)),
        () -> assertEquals(-4, Cadrixper.SetCropAreaThreshold(0, 0.5f)),
        () -> assertFalse(Cadrixper.setCompositionThreshold(0, 1, 0.5f)),
        () -> assertEquals(-4, Cadrixper.setROI(0, 0, 0, 1, 1)),
        () -> assertFalse(Cadrixper.addRect(0, 0, 0, 1, 1)),
        () -> assertEquals(-4, Cadrixper.findObjectRect(0, ints)),
        () -> assertFalse(Cadrixper.findObjRect(0, ints)),
        () -> assertEquals(-4, Cadrixper.getFeatureMap(0, bytes)),
        () -> assertEquals(-4, Cadrixper.findCropRect(0, 1, 1, ints)),
        () -> assertFalse(Cadrixper.getThumbnailRect(0, 1, 1, ints)),
        () -> assertEquals(-4, Cadrixper.releaseOneImage(0)));
    Cadrixper.release(0);
    if (!nullArrays) {
      assertArrayEquals(filled(1024, 9), bytes);
      assertArrayEquals(intsBefore, ints);
    }
  }

  /** One picture of the multi-threaded run and the requests made of it. */
  private record Picture(String name, int width, int height, int format, byte[] bytes, int[] ints,
                         int[] face) {}

  private static List<Picture> pictures() {
    List<Picture> list = new ArrayList<>();
    list.add(new Picture("argb ints", 320, 240, 4096, null,
        Pictures.discArgb(320, 240, 220, 90, 30), null));
    list.add(new Picture("argb ints with a face", 640, 480, 4096, null,
        Pictures.discArgb(640, 480, 450, 200, 80), new int[] {100, 100, 150, 160}));
    byte[] bgr = new byte[200 * 300 * 3];
    int[] disc = Pictures.discArgb(200, 300, 60, 200, 40);
    for (int i = 0; i < disc.length; ++i) {
      bgr[3 * i] = (byte) disc[i];
      bgr[3 * i + 1] = (byte) (disc[i] >> 8);
      bgr[3 * i + 2] = (byte) (disc[i] >> 16);
    }
    list.add(new Picture("bgr bytes", 200, 300, 32, bgr, null, null));
    byte[] yuv = new byte[161 * 121 + 61 * 162];
    for (int i = 0; i < yuv.length; ++i) yuv[i] = (byte) (i < 161 * 121 ? (i % 161) * 3 / 2 : 128);
    list.add(new Picture("yuv semi-planar", 161, 121, 1024, yuv, null, new int[] {10, 10, 40, 50}));
    return list;
  }

  /** Everything one whole request answers, as one comparable string. */
  private static String wholeRequest(long h, Picture p) {
    StringBuilder out = new StringBuilder(p.name());
    long held = p.ints() != null
        ? Cadrixper.setImageIntBuf(h, p.ints(), p.width(), p.height(), p.format())
        : Cadrixper.setImage(h, p.bytes(), p.width(), p.height(), p.format());
    out.append(" held=").append(held != 0);
    if (p.face() != null) {
      int[] f = p.face();
      out.append(" face=").append(Cadrixper.addRect(h, f[0], f[1], f[2], f[3]));
    }
    int[] rect = new int[4];
    out.append(" object=").append(Cadrixper.findObjectRect(h, rect)).append(Arrays.toString(rect));
    byte[] map = new byte[p.width() * p.height()];
    out.append(" map=").append(Cadrixper.getFeatureMap(h, map)).append('#')
        .append(Arrays.hashCode(map));
    for (int[] aspect : new int[][] {{1, 1}, {16, 9}, {9, 16}, {1000, 1}}) {
      out.append(" crop=").append(Cadrixper.findCropRect(h, aspect[0], aspect[1], rect))
          .append(Arrays.toString(rect));
    }
    out.append(" release=").append(Cadrixper.releaseOneImage(h));
    return out.toString();
  }

  @Test
  void eightThreadsWithAHandleEachGiveTheResultsOfOne() throws Exception {
    List<Picture> pictures = pictures();
    List<String> expected = new ArrayList<>();
    for (Picture p : pictures) expected.add(wholeRequest(handle, p));
    for (String e : expected) assertTrue(e.contains("held=true"), e);

    long seconds = Long.getLong("cadrix.hostile.seconds", 5);
    long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(seconds);
    ExecutorService pool = Executors.newFixedThreadPool(8);
    try {
      List<Future<Integer>> runs = new ArrayList<>();
      for (int t = 0; t < 8; ++t) {
        final int first = t;
        Callable<Integer> run = () -> {
          long h = Cadrixper.init();
          int requests = 0;
          try {
            for (int i = first; System.nanoTime() < end; ++i) {
              Picture p = pictures.get(i % pictures.size());
              assertEquals(expected.get(i % pictures.size()), wholeRequest(h, p));
              ++requests;
              // Now and then a fresh engine, so that start-ups meet under the lock.
              if (i % 16 == 15) {
                Cadrixper.release(h);
                h = Cadrixper.init();
              }
            }
          } finally {
            Cadrixper.release(h);
          }
          return requests;
        };
        runs.add(pool.submit(run));
      }
      int total = 0;
      for (Future<Integer> r : runs) total += r.get(seconds + 120, TimeUnit.SECONDS);
      System.out.println("eight threads: " + total + " whole requests in " + seconds + " s");
      assertTrue(total >= 8, "every thread made a request");
    } finally {
      pool.shutdownNow();
    }
  }
}
