# The job of one boot of the emulated PC, sourced by /init. /job.conf says
# what this boot has:
#   MODE     ports: the drives sit on the legacy IDE channels (no driver)
#            sg:    the drive sits on AHCI, reached through SG_IO
#   ARGS     how txvetra reaches the drives ("--ports", "--drive 0=sg:...")
#   KEYS     the key script of the main run
#   MODULES  kernel modules to load first, in order
#   LATER    modules loaded after the main run (ports: the legacy driver)
. /job.conf

load() {
    for m in $1; do
        insmod "/modules/$m.ko" 2>>/out/insmod.txt || echo "insmod $m failed" >>/out/insmod.txt
    done
}

# wait_for PATH: the kernel creates device nodes a little after the driver
# loads; give it ten seconds.
wait_for() {
    n=0
    while [ ! -e "$1" ] && [ $n -lt 100 ]; do
        sleep 0.1
        n=$((n + 1))
    done
}

: >/out/insmod.txt
load "$MODULES"
[ "$MODE" = sg ] && wait_for /dev/sda && wait_for /dev/sdb
cat /proc/ioports >/out/ioports.txt
emit ioports.txt /out/ioports.txt

# Without root the program refuses before it touches anything.
su -s /bin/sh nobody -c "cd /tmp && txvetra $ARGS --headless --keys ESC --snapshot /tmp/x.snap" \
    >/out/nonroot.txt 2>&1
status nonroot $?
emit nonroot.txt /out/nonroot.txt

# Discovery gives each position two seconds; the first pass-through
# request after boot can take longer in the emulator than on a real disk,
# so one run that only opens the drive (and refuses the disclaimer) goes
# first.
[ "$MODE" = sg ] && txvetra $ARGS --headless --keys ESC --snapshot /tmp/w.snap >/dev/null 2>&1

# The main run, in a directory of its own for the report files.
mkdir -p /out/run
cd /out/run
START=$(date +%s)
txvetra $ARGS --headless --keys "$KEYS" --snapshot /out/snapshot.txt 2>/out/stderr.txt
status main $?
status seconds $(($(date +%s) - START))
cd /
emit snapshot.txt /out/snapshot.txt
emit stderr.txt /out/stderr.txt
for f in /out/run/*; do
    [ -f "$f" ] && emit "report/${f##*/}" "$f"
done

if [ "$MODE" = ports ]; then
    # With the legacy IDE driver bound, the ports are taken.
    load "$LATER"
    cat /proc/ioports >/out/ioports-taken.txt
    emit ioports-taken.txt /out/ioports-taken.txt
    txvetra --ports --headless --keys ESC --snapshot /tmp/y.snap >/out/taken.txt 2>&1
    status taken $?
    emit taken.txt /out/taken.txt
fi

if [ "$MODE" = sg ]; then
    # The second disk becomes busy as swap; the third device is a CD drive.
    SG_SDB=
    SG_CD=
    for d in /sys/class/scsi_generic/sg*; do
        [ -e "$d/device/block/sdb" ] && SG_SDB=/dev/${d##*/}
        [ "$(cat "$d/device/type")" = 5 ] && SG_CD=/dev/${d##*/}
    done
    mkswap /dev/sdb >/dev/null 2>&1
    swapon /dev/sdb
    status swapon $?
    for probe in busy:/dev/sdb busysg:$SG_SDB notdisk:$SG_CD; do
        name=${probe%%:*}
        dev=${probe#*:}
        txvetra --drive "0=sg:$dev" --headless --keys ESC --snapshot /tmp/z.snap >/out/$name.txt 2>&1
        status $name $?
        emit $name.txt /out/$name.txt
    done
    swapoff /dev/sdb
fi
emit insmod.txt /out/insmod.txt
