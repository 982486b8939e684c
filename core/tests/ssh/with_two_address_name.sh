#!/bin/sh
# Runs a command with a private /etc/hosts in which NAME has two addresses, ::1 first and
# 127.0.0.1 second. Meant to run inside a mount namespace of its own
# (unshare --mount --propagation private), so nothing of the machine changes.
#   with_two_address_name.sh NAME COMMAND [ARGS...]
set -eu
name=$1
shift
dir=$(mktemp -d)
printf '127.0.0.1 localhost\n::1 %s\n127.0.0.1 %s\n' "$name" "$name" >"$dir/hosts"
printf 'multi on\n' >"$dir/host.conf"
mount --bind "$dir/hosts" /etc/hosts
mount --bind "$dir/host.conf" /etc/host.conf
set +e
"$@"
rc=$?
umount /etc/hosts /etc/host.conf
rm -rf "$dir"
exit $rc
