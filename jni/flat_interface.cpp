// The flat interface comes here.
