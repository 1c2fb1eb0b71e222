#!/bin/busybox sh
# /init of the emulated PC: mounts the kernel file systems, runs /job.sh with
# its results going to the second serial line, and powers off.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp /out
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /out
export PATH=/bin HOME=/ TERM=dumb

OUT=/dev/ttyS1

# emit NAME FILE: a file back to the host, base64 between two marker lines.
emit() {
    echo "@@BEGIN $1" >"$OUT"
    base64 "$2" >"$OUT"
    echo "@@END $1" >"$OUT"
}
# status NAME VALUE: one named value back to the host.
status() {
    echo "@@STATUS $1 $2" >"$OUT"
}

. /job.sh

echo "@@DONE" >"$OUT"
sync
poweroff -f
