package com.quellon.android.oxel.imageprocessing;

import java.io.File;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.LongFunction;

/**
 * Runs library calls in a process of its own, so that a test can read the lines the library
 * writes to the process's standard error. Every measured call is framed by two marker lines on
 * standard error: "@@ begin NAME" and "@@ end NAME = RESULT"; the library's lines between them
 * are that call's. Run with the names of the scenarios, or "threads".
 */
final class CadrixperProbe {
  private CadrixperProbe() {}

  private static void measure(String name, java.util.function.Supplier<Object> call) {
    System.err.println("@@ begin " + name);
    Object result = call.get();
    System.err.println("@@ end " + name + " = " + result);
  }

  /** A scenario gets a fresh engine, which is released after it. */
  private static final Map<String, LongFunction<Void>> SCENARIOS = new LinkedHashMap<>();

  private static void scenario(String name, LongFunction<Void> body) {
    SCENARIOS.put(name, body);
  }

  static {
    scenario("init", h -> {
      measure("second", () -> {
        long other = Cadrixper.init();
        Cadrixper.release(other);
        return other != 0 && other != -2 && other != -3 && other != h;
      });
      return null;
    });
    scenario("setters", h -> {
      measure("shortBytes", () -> Cadrixper.setImage(h, new byte[1023], 16, 16, 1));
      measure("enoughBytes", () -> Cadrixper.setImage(h, new byte[1024], 16, 16, 1) != 0);
      measure("shortInts", () -> Cadrixper.setImageIntBuf(h, new int[255], 16, 16, 4096));
      measure("zeroHandle", () -> Cadrixper.setImage(0, new byte[1024], 16, 16, 1));
      measure("packed24", () -> Cadrixper.setImage(h, new byte[768], 16, 16, 16));
      measure("nullBytes", () -> Cadrixper.setImageByteBuf(h, null, 16, 16, 1));
      measure("nullInts", () -> Cadrixper.setImageIntBuf(h, null, 16, 16, 4096));
      return null;
    });
    scenario("rectangles", h -> {
      Cadrixper.setImage(h, Pictures.plainBgr(40, 30), 40, 30, 32);
      measure("findObjectRect", () -> Cadrixper.findObjectRect(h, new int[3]));
      measure("findObjRect", () -> Cadrixper.findObjRect(h, new int[3]));
      measure("findCropRect", () -> Cadrixper.findCropRect(h, 1, 1, new int[3]));
      measure("getThumbnailRect", () -> Cadrixper.getThumbnailRect(h, 1, 1, new int[3]));
      measure("nullObjRect", () -> Cadrixper.findObjRect(h, null));
      measure("nullCropRect", () -> Cadrixper.findCropRect(h, 1, 1, null));
      measure("zeroHandle", () -> Cadrixper.findObjectRect(0, new int[3]));
      return null;
    });
    scenario("featureMap", h -> {
      Cadrixper.setImage(h, Pictures.plainBgr(40, 30), 40, 30, 32);
      measure("short", () -> Cadrixper.getFeatureMap(h, new byte[1199]));
      measure("null", () -> Cadrixper.getFeatureMap(h, null));
      measure("enough", () -> Cadrixper.getFeatureMap(h, new byte[1200]));
      Cadrixper.releaseOneImage(h);
      measure("noImage", () -> Cadrixper.getFeatureMap(h, null));
      return null;
    });
    scenario("gray", h -> {
      measure("grayShortOut", () -> Cadrixper.convertARGBToGray(new byte[5], new int[6], 2, 3));
      measure("grayShortIn", () -> Cadrixper.convertARGBToGray(new byte[6], new int[5], 2, 3));
      measure("argbShortOut", () -> Cadrixper.convertGRAYToARGB(new byte[6], new int[5], 3, 2));
      measure("argbShortIn", () -> Cadrixper.convertGRAYToARGB(new byte[5], new int[6], 3, 2));
      measure("grayNullOut", () -> Cadrixper.convertARGBToGray(null, new int[6], 2, 3));
      measure("argbNullIn", () -> Cadrixper.convertGRAYToARGB(null, new int[6], 3, 2));
      return null;
    });
    scenario("quiet", h -> {
      measure("threshold", () -> Cadrixper.SetCropAreaThreshold(h, 0.5f));
      measure("composition", () -> Cadrixper.setCompositionThreshold(h, 99, 0.5f));
      measure("zeroThreshold", () -> Cadrixper.SetCropAreaThreshold(0, 0.5f));
      measure("zeroRoi", () -> Cadrixper.setROI(0, 0, 0, 1, 1));
      measure("zeroRelease", () -> Cadrixper.releaseOneImage(0));
      return null;
    });
  }

  static List<String> scenarioNames() {
    return new ArrayList<>(SCENARIOS.keySet());
  }

  private static int threadCount() {
    String[] tasks = new File("/proc/self/task").list();
    return tasks == null ? -1 : tasks.length;
  }

  /** The whole road of one large image; the process must gain no thread on it. */
  private static void threads() {
    int before = threadCount();
    long h = Cadrixper.init();
    int width = 4000;
    int height = 3000;
    int[] pixels = Pictures.discArgb(width, height, 2600, 1200, 500);
    long held = Cadrixper.setImageIntBuf(h, pixels, width, height, 4096);
    int object = Cadrixper.findObjectRect(h, new int[4]);
    int map = Cadrixper.getFeatureMap(h, new byte[width * height]);
    int crop = Cadrixper.findCropRect(h, 16, 9, new int[4]);
    Cadrixper.release(h);
    int after = threadCount();
    System.err.println("@@ threads handle=" + (h != 0 && h != -2 && h != -3)
        + " held=" + (held != 0) + " codes=" + object + "," + map + "," + crop + " before=" + before
        + " after=" + after);
  }

  public static void main(String[] args) {
    for (String name : args) {
      if (name.equals("threads")) {
        threads();
        continue;
      }
      long h = Cadrixper.init();
      System.err.println("@@ scenario " + name + " handle " + h);
      SCENARIOS.get(name).apply(h);
      Cadrixper.release(h);
    }
  }
}
