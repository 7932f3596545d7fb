#!/bin/sh
# The module's code must contain no system call instruction (x86 syscall,
# sysenter, int 0x80; ARM svc, or swi as older assemblers call it):
# together with its imports (see check_module_symbols.sh) this shows that
# nothing it runs can enter the kernel, whichever kernel the processor
# selects.
# Usage: check_no_system_calls.sh MODULE [OBJDUMP]
set -u
module=$1
objdump=${2:-objdump}
listing=$($objdump -d --no-show-raw-insn "$module") || { echo "cannot disassemble $module"; exit 1; }
found=$(echo "$listing" | grep -E '^\s+[0-9a-f]+:\s+(syscall|sysenter|int\s+\$0x80|svc|swi)\b' || true)
if [ -n "$found" ]; then
    echo "system call instructions in $module:"; echo "$found"; exit 1
fi
echo "no system call instruction in $(echo "$listing" | grep -cE '^\s+[0-9a-f]+:') instructions"
