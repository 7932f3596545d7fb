#!/bin/sh
# README's commands on a clean Debian 13 arm64 system, on an x86-64 machine
# without binfmt_misc handlers: a root made from Debian's arm64 packages with
# mmdebstrap's extract variant, installed (dpkg --install, as mmdebstrap's
# own essential step does) and run through proot with qemu-aarch64 (proot
# runs the emulator itself for every AArch64 program, so nothing is
# registered with the kernel). There it runs, timing each step: README's
# sudo apt update and sudo apt install make, make, sudo make install and the
# lv2ls check, the quick start's check without a sound card, and make deb,
# whose package must be the arm64 one alone. uname -m and dpkg say aarch64
# and arm64 there, as on a Raspberry Pi with a 64-bit system.
#
# proot gives no setuid: the steps README runs with sudo run as root (this
# script is root), the others as an ordinary user (uid 1000 here and
# there; sudo make install and uninstall with root's rights, shown as that
# user, see in_root), and make's own installing step cannot call sudo there, so the
# packages of its set are installed as root first (the same list make would
# install: scripts/install-deps.sh list). The machine's processors it may
# use: WDS_BOARD_CPUS (default 9-14, through taskset).
# Usage: scripts/arm64-root-test.sh [ROOT_DIR]
#   ROOT_DIR (default /tmp/wds-arm64-root) is kept: a second run goes on from
#   the steps the first finished (remove it for a clean start).
# Needs root (mmdebstrap's root mode), mmdebstrap, proot and qemu-user.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/tmp/wds-arm64-root}
cpus=${WDS_BOARD_CPUS:-9-14}
mirror=${WDS_BOARD_MIRROR:-http://deb.debian.org/debian}
log=$root.logs
mkdir -p "$log"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in mmdebstrap proot qemu-aarch64 taskset; do
    command -v "$tool" > /dev/null || fail "no $tool here (apt-get install mmdebstrap proot qemu-user)"
done
[ "$(id -u)" -eq 0 ] || fail "run as root (mmdebstrap's root mode)"
[ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] || echo "note: this machine has a qemu-aarch64 binfmt_misc handler; proot runs qemu itself all the same"

# proot (5.3, Debian 12's) does not translate the paths of statx and
# faccessat2, which qemu-user passes on for the guest's calls: CMake then
# looks for its modules on this machine and finds none. Made to answer
# ENOSYS (a seccomp filter on proot and all it starts), glibc and qemu fall
# back to fstatat and faccessat, which proot translates.
command -v cc > /dev/null || fail "no C compiler here for the statx filter (apt-get install gcc)"
cat > "$log/no-statx.c" <<'FILTER'
/* Runs a program with statx and faccessat2 answering ENOSYS (seccomp). */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) { fprintf(stderr, "usage: no-statx PROGRAM [ARGS...]\n"); return 2; }
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_statx, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 439 /* faccessat2 */, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
        perror("no-statx: seccomp");
        return 1;
    }
    execvp(argv[1], argv + 1);
    perror("no-statx: exec");
    return 127;
}
FILTER
cc -O2 -o "$log/no-statx" "$log/no-statx.c" || fail "cannot build $log/no-statx"

# in_root AS COMMAND: a shell command in the root, as root (proot's fake
# root) or as the user wds, with a clean environment.
# The user's steps run as uid 1000 on this machine too (setpriv), so that
# what they write is really theirs, as make install expects of a build.
in_root() {
    case $1 in
    root) as="" id="" home=/root user=root ;;
    # sudo make install and uninstall: root's rights, shown as the build's
    # owner (uid 1000). install.sh, as root, would drop to the owner with
    # setpriv to bring the build up to date, and a program started after
    # that drop cannot be run under proot (Permission denied).
    owner) as="" id="-i 1000:1000" home=/home/wds user=root ;;
    user) as="setpriv --reuid=1000 --regid=1000 --clear-groups" id="" home=/home/wds user=wds ;;
    esac
    # shellcheck disable=SC2086
    $as "$log/no-statx" taskset -c "$cpus" proot -q qemu-aarch64 $id -r "$root" -b /dev -b /proc -b /sys -b /dev/shm -w "$home" \
        /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" USER="$user" \
        LOGNAME="$user" LC_ALL=C.UTF-8 TERM=dumb /bin/sh -c "$2"
}
# step NAME WHAT AS COMMAND: runs it once (a marker in the log folder keeps a
# finished step from running again), timing it; a failing step shows the end
# of its log.
step() {
    name=$1 what=$2 as=$3 command=$4
    if [ -f "$log/$name.done" ]; then echo "== $what: done before ($(cat "$log/$name.done"))"; return 0; fi
    echo "== $what"
    start=$(date +%s)
    if in_root "$as" "$command" > "$log/$name.log" 2>&1; then
        took=$(( $(date +%s) - start ))
        echo "$took s" > "$log/$name.done"
        echo "   $took s"
    else
        status=$?
        tail -n 25 "$log/$name.log"
        fail "$what: status $status after $(( $(date +%s) - start )) s (log: $log/$name.log)"
    fi
}

if [ ! -f "$log/root.done" ]; then
    echo "== the root: mmdebstrap's extract variant, Debian 13 arm64, essential and required packages, apt, sudo (no make: README installs it)"
    start=$(date +%s)
    rm -rf "$root"
    taskset -c "$cpus" mmdebstrap --mode=root --variant=extract --arch=arm64 --skip=check/qemu --skip=cleanup/apt \
        --include='?essential' --include='?priority(required)' --include=apt,sudo,passwd,ca-certificates \
        trixie "$root" "$mirror" > "$log/mmdebstrap.log" 2>&1 || { tail -n 20 "$log/mmdebstrap.log"; fail "mmdebstrap"; }
    echo "   $(( $(date +%s) - start )) s"
    echo "$(( $(date +%s) - start )) s" > "$log/root.done"
fi
# What mmdebstrap's essential step would do, through proot. sudo's
# maintainer script fails under proot (no setuid, no systemd): it is left
# unconfigured, and the sudo steps below run as proot's root instead.
step install "the extracted packages installed with dpkg" root \
    'dpkg --install --force-depends /var/cache/apt/archives/*.deb || dpkg --audit | grep -q "^ sudo" || exit 1
     dpkg --configure -a --force-depends || true; rm -f /var/cache/apt/archives/*.deb
     [ "$(uname -m) $(dpkg --print-architecture)" = "aarch64 arm64" ]'
# No services start in the root: invoke-rc.d asks policy-rc.d, which says
# no (101), as in any chroot; then what is left unconfigured (sudo) is.
step services "no services started in the root; dpkg --configure -a" root \
    'printf "#!/bin/sh\nexit 101\n" > /usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d && dpkg --configure -a'
step user "the user wds" root 'id wds > /dev/null 2>&1 || useradd -m -u 1000 -s /bin/sh wds'
if [ ! -f "$log/sources.done" ]; then
    rm -rf "$root/home/wds/src"
    mkdir -p "$root/home/wds/src"
    "$src/scripts/sources-tar.sh" "$src" | tar -x -C "$root/home/wds/src"
    chown -R 1000:1000 "$root/home/wds"
    echo copied > "$log/sources.done"
fi
# README's quick start: its first commands with sudo run as root.
step update "README: sudo apt update" root 'apt-get update'
step make_pkg "README: sudo apt install make" root 'DEBIAN_FRONTEND=noninteractive apt-get install -y make'
# What make installs with sudo first (scripts/install-deps.sh's set build).
step build_deps "make's packages (install-deps.sh's set build), as root" root \
    'DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(WDS_HOST_ARCH=arm64 /home/wds/src/scripts/install-deps.sh list build)'
step make "README: make" user 'cd src && make JOBS=6'
step install_bundle "README: sudo make install (root's rights, shown as uid 1000)" owner 'cd /home/wds/src && make install'
step tools "README: sudo apt install lilv-utils sox" root 'DEBIAN_FRONTEND=noninteractive apt-get install -y lilv-utils sox'
step lv2ls "README: lv2ls finds the installed plugin" user 'lv2ls | grep -x http://wetdrystereo.org/lv2/wet_dry_stereo'
# The check without a sound card: its commands as README has them, and the
# levels it says.
awk '/^### / { inside = ($0 == "### Check it without a sound card"); next }
     /^## / { inside = 0 }
     !inside { next }
     /^    / { if (!open) { block++; open = 1 }
               line = substr($0, 5)
               if (block == 1 && line !~ /^sudo apt /) print line > "'"$log"'/check.sh"
               if (block == 2) print line > "'"$log"'/expected.txt"
               next }
     { open = 0 }' "$src/README.md"
cp "$log/check.sh" "$root/home/wds/check.sh"
step check "README: the check without a sound card" user 'cd src && sh -e ../check.sh > ../check.out 2>&1'
diff "$log/expected.txt" "$root/home/wds/check.out" || fail "the check prints other levels than README says"
echo "   prints README's levels"
step deb_deps "make deb's packages (install-deps.sh's set deb), as root" root \
    'DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(WDS_HOST_ARCH=arm64 /home/wds/src/scripts/install-deps.sh list deb)'
step deb "README: make deb" user 'cd src && make deb JOBS=6'
got=$(cd "$root/home/wds/src/build/dist" && ls)
[ "$got" = "wet-dry-stereo-lv2_$(cat "$src/VERSION")_arm64.deb" ] || fail "make deb made: $got"
echo "   build/dist holds $got alone"
step uninstall "README: sudo make uninstall (root's rights, shown as uid 1000)" owner 'cd /home/wds/src && make uninstall'
step deb_install "README: sudo apt install ./the package" root \
    "DEBIAN_FRONTEND=noninteractive apt-get install -y /home/wds/src/build/dist/$got && dpkg -L wet-dry-stereo-lv2 | grep -q wet_dry_stereo.so"
step deb_lv2ls "lv2ls finds the package's plugin" user 'lv2ls | grep -x http://wetdrystereo.org/lv2/wet_dry_stereo'
echo "== done; the times:"
for f in "$log"/*.done; do printf '  %-16s %s\n' "$(basename "$f" .done)" "$(cat "$f")"; done
