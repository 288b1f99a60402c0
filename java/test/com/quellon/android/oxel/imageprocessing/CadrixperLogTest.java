package com.quellon.android.oxel.imageprocessing;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The log lines of the entry points, read from the standard error of a probe process, where the
 * Android log library writes each line as "TAG P MM-DD HH:MM:SS PID TID text" (P the priority
 * letter; a text with line breaks runs on over the next lines). Each is compared as
 * "P/TAG: text".
 */
class CadrixperLogTest {
  private static final String VERSION = info("[Vevaziruva v2.0] native version is 20160526-01");

  /** The head of a line of the log library: tag, priority, time, process and thread. */
  private static final Pattern LOG_LINE =
      Pattern.compile("^(.*?) ([VDIWEF]) \\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d +\\d+ +\\d+ (.*)$");

  /** A line of the info priority with the library's tag. */
  private static String info(String text) {
    return "I/[KDL_2] : " + text;
  }

  /**
   * Joins the log library's lines of standard error into one entry per logged line; lines of
   * anything else are kept as they are.
   */
  private static List<String> logEntries(List<String> lines) {
    List<String> entries = new ArrayList<>();
    boolean inLogLine = false;
    for (String line : lines) {
      Matcher m = LOG_LINE.matcher(line);
      if (m.matches()) {
        entries.add(m.group(2) + "/" + m.group(1) + ": " + m.group(3));
        inLogLine = true;
      } else if (inLogLine && !line.startsWith("@@ ")) {
        int last = entries.size() - 1;
        entries.set(last, entries.get(last) + "\n" + line);
      } else {
        entries.add(line);
        inLogLine = false;
      }
    }
    return entries;
  }

  /** One measured call: its result and the library's lines while it ran. */
  record Call(String result, List<String> lines) {}

  private static final Map<String, Call> calls = new HashMap<>();

  @BeforeAll
  static void runProbe() throws Exception {
    List<String> stderr = logEntries(ChildJvm.runProbe(List.of(), CadrixperProbe.scenarioNames()));
    String scenario = "";
    String current = null;
    List<String> lines = new ArrayList<>();
    for (String line : stderr) {
      if (line.startsWith("@@ scenario ")) {
        String[] words = line.split(" ");
        scenario = words[2];
        long handle = Long.parseLong(words[4]);
        assertTrue(handle != 0 && handle != -2 && handle != -3, "init failed: " + line);
      } else if (line.startsWith("@@ begin ")) {
        current = scenario + "/" + line.substring("@@ begin ".length());
        lines = new ArrayList<>();
      } else if (line.startsWith("@@ end ")) {
        String result = line.substring(line.indexOf(" = ") + 3);
        calls.put(current, new Call(result, lines));
        current = null;
      } else if (current != null) {
        lines.add(line);
      }
    }
  }

  private static Call call(String name) {
    Call c = calls.get(name);
    assertNotNull(c, "no call " + name + " in " + calls.keySet());
    return c;
  }

  private static void assertCall(String name, String result, String... lines) {
    Call c = call(name);
    assertEquals(result, c.result(), name);
    assertEquals(List.of(lines), c.lines(), name);
  }

  @Test
  void initReadsBothModelFilesUnderItsLock() {
    Call c = call("init/second");
    assertEquals("true", c.result());
    assertEquals(7, c.lines().size(), c.lines().toString());
    assertEquals(VERSION, c.lines().get(0));
    // The two files come in the directory's order.
    assertEquals(java.util.Set.of(info("o_f_t loading start"), info("o_f_t loading success"),
                     info("o_f_d loading start"), info("o_f_d loading success")),
        new java.util.HashSet<>(c.lines().subList(1, 5)));
    assertEquals(
        List.of(info("DB file count : 2"), info("native init exit")), c.lines().subList(5, 7));
  }

  @Test
  void imageSettersWriteTheVersionThenCheckTheLength() {
    assertCall("setters/shortBytes", "0", VERSION,
        info("image buffer is small than expected: 1023 < 1024"));
    assertCall("setters/shortInts", "0", VERSION,
        info("image buffer is small than expected: 1020 < 1024"));
    assertCall("setters/zeroHandle", "0", VERSION);
    assertCall(
        "setters/nullBytes", "0", VERSION, info("image buffer is small than expected: 0 < 1024"));
    assertCall(
        "setters/nullInts", "0", VERSION, info("image buffer is small than expected: 0 < 1024"));
    assertEquals("true", call("setters/enoughBytes").result());
    assertEquals(VERSION, call("setters/enoughBytes").lines().get(0));
  }

  @Test
  void anUnsupportedFormatIsRefusedByTheFlatSetter() {
    Call c = call("setters/packed24");
    assertEquals("0", c.result());
    assertEquals(VERSION, c.lines().get(0));
    assertTrue(c.lines().contains(info("not support format 16")), c.lines().toString());
  }

  @Test
  void shortRectangleArraysAreNamedByTheirMethod() {
    assertCall(
        "rectangles/findObjectRect", "-1", info("Array length is not enough to get position: 3"));
    assertCall("rectangles/findObjRect", "false",
        info("Array length is not enough to store position (array len: 3)"));
    assertCall("rectangles/findCropRect", "-1",
        info("Array length is not enough to store crop Rect (array len: 3)"));
    assertCall("rectangles/getThumbnailRect", "false",
        info("Array length is not enough to store crop Rect (array len: 3)"));
    assertCall("rectangles/nullObjRect", "false",
        info("Array length is not enough to store position (array len: 0)"));
    assertCall("rectangles/nullCropRect", "-1",
        info("Array length is not enough to store crop Rect (array len: 0)"));
    assertCall("rectangles/zeroHandle", "-4");
  }

  @Test
  void featureMapReportsTheImageSizeThenItsLengthCheck() {
    assertCall("featureMap/short", "-1", info("vorx_Cadrix_GetWidth:40, 30"),
        info(
            "byteArray is not enough to store featureMap (array len: 1199, width: 40, height: 30)"));
    assertCall("featureMap/null", "-1", info("vorx_Cadrix_GetWidth:40, 30"),
        info("byteArray is not enough to store featureMap (array len: 0, width: 40, height: 30)"));
    Call enough = call("featureMap/enough");
    assertEquals("0", enough.result());
    assertEquals(info("vorx_Cadrix_GetWidth:40, 30"), enough.lines().get(0));
    assertCall("featureMap/noImage", "-5", info("vorx_Cadrix_GetWidth:0, 0"));
  }

  @Test
  void grayConversionsCheckTheOutputFirst() {
    assertCall("gray/grayShortOut", "-1",
        info("Array length is not enough to store put image (array len: 5)"));
    assertCall(
        "gray/grayShortIn", "-1", info("input image buffer is small than expected (array len: 5)"));
    assertCall("gray/argbShortOut", "-1",
        info("Array length is not enough to store out put image (array len: 5)"));
    assertCall(
        "gray/argbShortIn", "-1", info("input image buffer is small than expected (array len: 5)"));
    assertCall("gray/grayNullOut", "-1",
        info("Array length is not enough to store put image (array len: 0)"));
    assertCall(
        "gray/argbNullIn", "-1", info("input image buffer is small than expected (array len: 0)"));
  }

  @Test
  void thresholdsAndZeroHandlesWriteNothing() {
    assertCall("quiet/threshold", "0");
    assertCall("quiet/composition", "true");
    assertCall("quiet/zeroThreshold", "-4");
    assertCall("quiet/zeroRoi", "-4");
    assertCall("quiet/zeroRelease", "-4");
  }

  @Test
  void aWholeRunOnALargeImageStartsNoThread() throws Exception {
    // Fixed JVM thread counts, so that only the library could add one.
    List<String> stderr = ChildJvm.runProbe(
        List.of("-XX:+UseSerialGC", "-XX:-UseDynamicNumberOfCompilerThreads"), List.of("threads"));
    String report = null;
    for (String line : stderr)
      if (line.startsWith("@@ threads "))
        report = line;
    assertNotNull(report, String.join("\n", stderr));
    assertTrue(report.contains("handle=true held=true codes=0,0,0"), report);
    String before = report.replaceAll(".* before=(\\d+).*", "$1");
    String after = report.replaceAll(".* after=(\\d+).*", "$1");
    assertEquals(before, after, report);
  }
}
