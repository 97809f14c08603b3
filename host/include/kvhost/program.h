// The entry of a program built as a loadable program module (Plugins/Brimlox, Plugins/Pelvaron).
// The host loads the module, looks up this one exported symbol and runs it on a new process whose
// pr_Arguments holds the command's argument line; its result is the program's return code.
#pragma once

#define KV_PROGRAM_ENTRY_NAME "kv_program_main"

#define KV_PROGRAM_MAIN extern "C" __attribute__((visibility("default"))) int kv_program_main(void)
