package com.quellon.android.oxel.imageprocessing;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** Runs CadrixperProbe in a JVM of its own and hands back what it wrote to standard error. */
final class ChildJvm {
  private ChildJvm() {}

  static List<String> runProbe(List<String> jvmOptions, List<String> args)
      throws IOException, InterruptedException {
    String classPath = System.getProperty("cadrix.test.classpath");
    List<String> command = new ArrayList<>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    command.add("-Xcheck:jni");
    command.addAll(jvmOptions);
    command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
    command.add("-cp");
    command.add(classPath);
    command.add(CadrixperProbe.class.getName());
    command.addAll(args);

    Path out =
        Files.createTempFile(Path.of(System.getProperty("cadrix.test.tmpdir")), "probe", ".out");
    Path err =
        Files.createTempFile(Path.of(System.getProperty("cadrix.test.tmpdir")), "probe", ".err");
    try {
      Process child = new ProcessBuilder(command)
                          .redirectOutput(out.toFile())
                          .redirectError(err.toFile())
                          .start();
      int status = child.waitFor();
      String stdout = Files.readString(out, StandardCharsets.UTF_8);
      List<String> stderr = Files.readAllLines(err, StandardCharsets.UTF_8);
      String all = stdout + String.join("\n", stderr);
      assertEquals(0, status, "probe failed:\n" + all);
      // -Xcheck:jni reports misuse it does not treat as fatal on standard output.
      assertFalse(all.contains("in native method"), "JNI check complained:\n" + all);
      return stderr;
    } finally {
      Files.deleteIfExists(out);
      Files.deleteIfExists(err);
    }
  }
}
