package com.quellon.android.oxel.imageprocessing;

/**
 * The crop library's Java face. A handle from {@link #init()} names one engine; it is used by one
 * thread at a time and ends with {@link #release(long)}. Rectangles come back as {left, top,
 * right, bottom} in the coordinates of the image as passed in. Int results: 0 success, -1 array
 * too short or face refused, -2 start-up failed, -3 out of memory at start-up, -4 no engine or no
 * network, -5 no image or no saliency map. Boolean results are true exactly when that code is 0.
 */
public final class Cadrixper {
  static {
    System.loadLibrary("cadrixping");
  }

  private Cadrixper() {}

  /** A new engine with its saliency network read from the model directory, or -2 or -3. */
  public static native long init();

  /**
   * Format codes: 1 RGBA32, 2 BGRA32, 32 BGR24, 512 and 1024 YUV 4:2:0 planar and semi-planar
   * (V first), 4096 ARGB32; the int setter takes 1, 2 and 4096. Non-zero when the engine holds
   * the image after the call.
   */
  public static native long setImage(long handle, byte[] pixels, int width, int height, int format);

  public static native long setImageByteBuf(
      long handle, byte[] pixels, int width, int height, int format);

  public static native long setImageIntBuf(
      long handle, int[] pixels, int width, int height, int format);

  public static native int SetCropAreaThreshold(long handle, float threshold);

  /** The second argument is not read. */
  public static native boolean setCompositionThreshold(long handle, int unused, float threshold);

  /** A face by its corners; it must lie inside the current image. */
  public static native int setROI(long handle, int x1, int y1, int x2, int y2);

  public static native boolean addRect(long handle, int x1, int y1, int x2, int y2);

  public static native int findObjectRect(long handle, int[] rect);

  public static native boolean findObjRect(long handle, int[] rect);

  /** Width x height bytes, row by row: 0 not salient, 255 most salient. */
  public static native int getFeatureMap(long handle, byte[] map);

  public static native int findCropRect(long handle, int aspectW, int aspectH, int[] rect);

  public static native boolean getThumbnailRect(long handle, int aspectW, int aspectH, int[] rect);

  public static native int releaseOneImage(long handle);

  public static native void release(long handle);

  /** Colour ints 0xAARRGGBB to gray bytes; no handle needed. */
  public static native int convertARGBToGray(byte[] gray, int[] argb, int width, int height);

  /** Gray bytes to opaque colour ints; no handle needed. */
  public static native int convertGRAYToARGB(byte[] gray, int[] argb, int width, int height);
}
