#!/bin/bash
# The program on an emulated PC with drives that it did not simulate itself.
#
# Boots Debian's kernel under qemu-system-x86 (machine pc, software
# emulation) twice with a small busybox initramfs around a static txvetra:
#   1. four positions on the PIIX channels, reached through --ports: two
#      drives of the maker, one of another supplier, one position empty;
#   2. one drive of the maker on AHCI, reached through sg:/dev/sda, with a
#      second disk made busy and a CD drive to be refused.
# Each boot's snapshots, report files and exit statuses come back over the
# second serial line; the disk images are checked from here afterwards; the
# checks themselves are the EmuPc tests of txtests.
#
# Needs (Debian): qemu-system-x86 linux-image-amd64 busybox-static, and the
# build's own packages (cmake ninja-build g++ libncurses-dev libgtest-dev
# libgmock-dev). Installs nothing; fails with a list of what is missing.
#
# Usage: tests/emu/run.sh [WORKDIR]   (default: build-emu-run in the tree)
# Environment: TXVETRA_EMU_BOOTS="ide sg" (the boots to run),
# TXVETRA_TXTESTS (reuse a built txtests), TXVETRA_EMU_KERNEL, QEMU, BUSYBOX.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
WORK=${1:-$SRC/build-emu-run}
JOBS=${TXVETRA_JOBS:-2}
QEMU=${QEMU:-qemu-system-x86_64}
BUSYBOX=${BUSYBOX:-/bin/busybox}

die() {
    echo "emu: $*" >&2
    exit 1
}

# ---- what the run needs

missing=()
command -v "$QEMU" >/dev/null || missing+=("qemu-system-x86 ($QEMU)")
KERNEL=${TXVETRA_EMU_KERNEL:-$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true)}
[ -n "$KERNEL" ] && [ -r "$KERNEL" ] || missing+=("linux-image-amd64 (/boot/vmlinuz-*)")
KVER=${KERNEL#*/vmlinuz-}
MODDIR=/lib/modules/$KVER
[ -n "$KERNEL" ] && [ -f "$MODDIR/modules.dep" ] || missing+=("linux-image-amd64 ($MODDIR)")
# A static busybox with cpio (ldd fails on a static program).
applets=$([ -x "$BUSYBOX" ] && "$BUSYBOX" --list 2>/dev/null || true)
if ! grep -qx cpio <<<"$applets" || ldd "$BUSYBOX" >/dev/null 2>&1; then
    missing+=("busybox-static ($BUSYBOX)")
fi
for tool in cmake ninja base64 awk sha256sum truncate gzip; do
    command -v $tool >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    printf 'emu: missing: %s\n' "${missing[@]}" >&2
    die "install the Debian packages qemu-system-x86 linux-image-amd64 busybox-static"
fi

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)

# ---- the programs: a static txvetra for the guest, the checks for here

echo "emu: building a static txvetra"
cmake -S "$SRC" -B "$WORK/static" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTXVETRA_STATIC=ON \
    -DTXVETRA_TESTS=OFF >/dev/null
ninja -C "$WORK/static" -j "$JOBS" txvetra >/dev/null
! ldd "$WORK/static/txvetra" >/dev/null 2>&1 || die "txvetra is not statically linked"
# TXVETRA_TXTESTS: a txtests binary already built from this tree, to save
# building another.
TXTESTS=${TXVETRA_TXTESTS:-}
if [ -z "$TXTESTS" ]; then
    echo "emu: building the checks"
    cmake -S "$SRC" -B "$WORK/tests" -G Ninja >/dev/null
    ninja -C "$WORK/tests" -j "$JOBS" txtests >/dev/null
    TXTESTS=$WORK/tests/txtests
fi

# ---- kernel modules in load order, dependencies first

# modules NAME...: the .ko paths (relative to MODDIR) to load for NAMEs.
modules() {
    local seen=" " out=()
    for name in "$@"; do
        local line
        line=$(grep -E "/${name}\.ko(\.[a-z]+)?:" "$MODDIR/modules.dep" | head -n 1)
        [ -n "$line" ] || die "module $name not found in $MODDIR"
        local self=${line%%:*} deps=(${line#*:}) i
        for ((i = ${#deps[@]} - 1; i >= 0; i--)); do
            case "$seen" in *" ${deps[i]} "*) ;; *) out+=("${deps[i]}"); seen+="${deps[i]} " ;; esac
        done
        case "$seen" in *" $self "*) ;; *) out+=("$self"); seen+="$self " ;; esac
    done
    printf '%s\n' "${out[@]}"
}

# ---- the disks

SECTORS=262144  # 128 MiB each
MAKER_MODEL="TAMBRIX TX-2000 EMU"
OTHER_MODEL="OTHERCO HD-128"

# record IMAGE SERIAL: a result record of a passed set with write at
# LBA (sectors - 10), as the program itself would have left it.
record() {
    local img=$1 serial=$2
    {
        printf 'TXVE\000'
        printf '%-20.20s' "$MAKER_MODEL"
        printf '\000'
        printf '%-20.20s\000' "$serial"
        printf '\000'
        printf '%-8.8s\000' "EMU1"
        printf '\000\000\000'
        printf '\x25\x12\x19\x99\x13\x45\x30'  # 25 Dec 1999, 13:45:30 (BCD)
        printf '\x00\x00\x00\x00\x50\x00\x00'  # address 0, status 0x50, error 0, passed
        head -c 438 /dev/zero | tr '\000' '\377'
    } | dd of="$img" bs=512 seek=$((SECTORS - 10)) conv=notrunc status=none
}

disk() {
    rm -f "$1"
    truncate -s $((SECTORS * 512)) "$1"
}

# ---- one boot

# boot NAME MODE ARGS KEYS MODULES LATER QEMU-DEVICE-ARGS...
boot() {
    local name=$1 mode=$2 args=$3 keys=$4 mods=$5 later=$6
    shift 6
    local dir=$WORK/$name root=$WORK/$name/root
    rm -rf "$root" "$dir/out"
    mkdir -p "$root"/{bin,etc,proc,sys,dev,modules} "$dir/out"
    cp "$BUSYBOX" "$root/bin/busybox"
    ln -s busybox "$root/bin/sh"
    cp "$WORK/static/txvetra" "$root/bin/txvetra"
    cp "$HERE/guest_init.sh" "$root/init"
    cp "$HERE/guest_job.sh" "$root/job.sh"
    chmod +x "$root/init"
    printf 'root:x:0:0::/:/bin/sh\nnobody:x:65534:65534::/:/bin/sh\n' >"$root/etc/passwd"
    printf 'root:x:0:\nnogroup:x:65534:\n' >"$root/etc/group"
    local ko
    for ko in $(modules $mods $later); do
        cp "$MODDIR/$ko" "$root/modules/"
    done
    base() { local b; for ko in $(modules "$@"); do b=${ko##*/}; printf '%s ' "${b%.ko}"; done; }
    {
        printf 'MODE=%s\n' "$mode"
        printf "ARGS='%s'\n" "$args"
        printf "KEYS='%s'\n" "$keys"
        printf "MODULES='%s'\n" "$( [ -n "$mods" ] && base $mods)"
        # Only what LATER adds beyond MODULES.
        local m all=" $( [ -n "$mods" ] && base $mods) " extra=""
        for m in $( [ -n "$later" ] && base $later); do
            case "$all" in *" $m "*) ;; *) extra+="$m " ;; esac
        done
        printf "LATER='%s'\n" "$extra"
    } >"$root/job.conf"
    (cd "$root" && find . | "$BUSYBOX" cpio -o -H newc 2>/dev/null) | gzip -1 >"$dir/initrd.gz"

    echo "emu: booting $name"
    local t0=$SECONDS
    timeout 1500 "$QEMU" -machine pc -accel tcg -m 512 -smp 1 -nographic -no-reboot \
        -kernel "$KERNEL" -initrd "$dir/initrd.gz" \
        -append "console=ttyS0 panic=-1 quiet loglevel=3" \
        -serial "file:$dir/console.log" -serial "file:$dir/results.log" \
        -monitor none -nodefaults -vga none "$@" </dev/null >"$dir/qemu.log" 2>&1 ||
        { tail -n 30 "$dir/console.log" >&2; die "$name: qemu failed or timed out"; }
    echo "emu: $name took $((SECONDS - t0)) s"
    grep -q '^@@DONE' "$dir/results.log" ||
        { tail -n 30 "$dir/console.log" >&2; die "$name: the guest did not finish its job"; }

    # Files and statuses out of the marker stream.
    awk -v out="$dir/out" '
        { sub("\r$", "") }
        /^@@BEGIN / { name = $2; gsub("/", "_", name); file = out "/" name ".b64"; printf "" > file; next }
        /^@@END /   { close(file); file = ""; next }
        /^@@STATUS / { print $2 "=" $3 > (out "/status.txt"); next }
        file != ""  { print >> file }
    ' "$dir/results.log"
    for f in "$dir"/out/*.b64; do
        [ -e "$f" ] || continue
        base64 -d "$f" >"${f%.b64}"
        rm "$f"
    done
}

# Which boots to run (for working on one of them); the checks of a boot
# that did not run fail.
BOOTS=" ${TXVETRA_EMU_BOOTS:-ide sg} "

# ---- boot 1: the legacy channels

IDE=$WORK/ide
if [[ $BOOTS == *" ide "* ]]; then
mkdir -p "$IDE"
disk "$IDE/d0.img"
disk "$IDE/d1.img"
disk "$IDE/d2.img"
record "$IDE/d0.img" "EMU-TEST-00-EMU00001"
for d in d0 d1 d2; do sha256sum "$IDE/$d.img" | cut -d' ' -f1 >"$IDE/$d.before"; done

# Accept; choose the set with write and leave at the save option (F1 reads
# logs only then); F1: the record on drive 0, none on drive 2; the quick
# test with "Save To Floppy"; a box for each failed standby and each saved
# report; quit. Serial numbers are 20 characters, so that the report's
# name (the last eight) is EMU0000N.vtr.
IDE_KEYS="ENTER SNAP ENTER DOWN DOWN ENTER ESC F1 SNAP ENTER SNAP ENTER \
ENTER ENTER DOWN ENTER SNAP ENTER SNAP ENTER SNAP ENTER SNAP ENTER SNAP ESC ENTER"
boot ide ports "--ports" "$IDE_KEYS" "" "ata_piix" \
    -drive "if=none,id=d0,format=raw,file=$IDE/d0.img" \
    -drive "if=none,id=d1,format=raw,file=$IDE/d1.img" \
    -drive "if=none,id=d2,format=raw,file=$IDE/d2.img" \
    -device "ide-hd,drive=d0,bus=ide.0,unit=0,model=$MAKER_MODEL,serial=EMU-TEST-00-EMU00001" \
    -device "ide-hd,drive=d1,bus=ide.0,unit=1,model=$OTHER_MODEL,serial=OTH00001" \
    -device "ide-hd,drive=d2,bus=ide.1,unit=0,model=$MAKER_MODEL,serial=EMU-TEST-00-EMU00002"
for d in d0 d1 d2; do sha256sum "$IDE/$d.img" | cut -d' ' -f1 >"$IDE/$d.after"; done
fi

# ---- boot 2: AHCI through SG_IO

SG=$WORK/sg
if [[ $BOOTS == *" sg "* ]]; then
mkdir -p "$SG"
disk "$SG/d0.img"
disk "$SG/swap.img"
record "$SG/d0.img" "EMU-TEST-00-EMU00003"
sha256sum "$SG/d0.img" | cut -d' ' -f1 >"$SG/d0.before"

# The same steps for its one drive.
SG_KEYS="ENTER SNAP ENTER DOWN DOWN ENTER ESC F1 SNAP ENTER \
ENTER ENTER DOWN ENTER SNAP ENTER SNAP ENTER SNAP ESC ENTER"
boot sg sg "--drive 0=sg:/dev/sda" "$SG_KEYS" \
    "crct10dif_generic crc64_rocksoft_generic ahci sd_mod sg" "" \
    -drive "if=none,id=d0,format=raw,file=$SG/d0.img" \
    -drive "if=none,id=d1,format=raw,file=$SG/swap.img" \
    -device "ahci,id=ahci" \
    -device "ide-hd,drive=d0,bus=ahci.0,model=$MAKER_MODEL,serial=EMU-TEST-00-EMU00003" \
    -device "ide-hd,drive=d1,bus=ahci.1,model=$OTHER_MODEL,serial=SWP00001" \
    -device "ide-cd,bus=ahci.2,model=OTHERCO CD-ROM"
sha256sum "$SG/d0.img" | cut -d' ' -f1 >"$SG/d0.after"
fi

# ---- the checks

echo "emu: checking"
TXVETRA_EMU_DIR=$WORK "$TXTESTS" --gtest_filter='EmuPc*'
