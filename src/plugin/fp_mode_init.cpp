// When the module is loaded, put the loading thread into the floating-point
// mode the plugin is designed for: flush-to-zero, round to nearest, no traps.
// This runs once per load; nothing restores the earlier mode on unload, and
// run() itself never touches the mode, so a thread computes under whatever
// mode it has.

#include "fp_control.h"

__attribute__((constructor)) static void set_loading_thread_fp_mode()
{
    write_fp_control(LOAD_TIME_FP_CONTROL);
}
