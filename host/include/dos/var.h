// Environment variables: global ones are files in ENV: (saved copies in ENVARC:), local ones belong to the process.
#pragma once
#include <exec/types.h>

#define LV_VAR 0
#define LV_ALIAS 1
#define LVB_IGNORE 7
#define LVF_IGNORE 0x80

#define GVB_GLOBAL_ONLY 8
#define GVF_GLOBAL_ONLY 0x100
#define GVB_LOCAL_ONLY 9
#define GVF_LOCAL_ONLY 0x200
#define GVB_BINARY_VAR 10
#define GVF_BINARY_VAR 0x400
#define GVB_DONT_NULL_TERM 11
#define GVF_DONT_NULL_TERM 0x800
#define GVB_SAVE_VAR 12
#define GVF_SAVE_VAR 0x1000
