// The engine as the exported C functions take it: the class CadrixAPP in C++,
// an opaque struct in C, so that the headers that declare them compile as
// either language.
#pragma once

#ifdef __cplusplus
class CadrixAPP;
#else
typedef struct CadrixAPP CadrixAPP;
#endif
