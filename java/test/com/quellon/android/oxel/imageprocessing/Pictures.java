package com.quellon.android.oxel.imageprocessing;

/** Small pictures built in code for the tests. */
final class Pictures {
  static final int RGBA32 = 1;
  static final int PACKED24 = 16;
  static final int BGR24 = 32;
  static final int ARGB32 = 4096;

  private Pictures() {}

  /** A dim, slightly graded background with a bright red disc of the given centre and radius. */
  static int[] discArgb(int width, int height, int cx, int cy, int radius) {
    int[] pixels = new int[width * height];
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int dx = x - cx;
        int dy = y - cy;
        boolean inside = dx * dx + dy * dy <= radius * radius;
        int r = inside ? 240 : 40 + x * 20 / width;
        int g = inside ? 40 : 60 + y * 20 / height;
        int b = inside ? 30 : 70;
        pixels[y * width + x] = 0xFF000000 | r << 16 | g << 8 | b;
      }
    }
    return pixels;
  }

  /** A BGR24 image of one colour. */
  static byte[] plainBgr(int width, int height) {
    byte[] pixels = new byte[width * height * 3];
    for (int i = 0; i < pixels.length; i += 3) {
      pixels[i] = 20;
      pixels[i + 1] = 90;
      pixels[i + 2] = (byte) 200;
    }
    return pixels;
  }
}
