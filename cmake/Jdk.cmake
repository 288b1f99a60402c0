# The JDK: jni.h for the entry points, javac and java for the Java class and
# its tests. FindJNI and FindJava look for JAVA_HOME, which Debian does not
# set; it is the folder above the one that holds the real javac. Only the JVM
# component is asked for, since the headless JDK has no AWT.
if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  find_program(CADRIX_JAVAC javac)
  if(CADRIX_JAVAC)
    file(REAL_PATH "${CADRIX_JAVAC}" cadrix_javac_real)
    get_filename_component(cadrix_jdk_bin "${cadrix_javac_real}" DIRECTORY)
    get_filename_component(cadrix_jdk_home "${cadrix_jdk_bin}" DIRECTORY)
    set(JAVA_HOME "${cadrix_jdk_home}")
  endif()
endif()
find_package(JNI REQUIRED COMPONENTS JVM)
