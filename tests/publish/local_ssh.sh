#!/bin/sh
# A remote shell that runs the command on this machine, as ssh would on the server: options
# and the host are dropped, the rest is one command line for sh.
while [ $# -gt 0 ]; do
    case $1 in
    --) shift; break ;;
    -l | -p | -i | -o) shift 2 ;;
    -*) shift ;;
    *) break ;;
    esac
done
shift
# A test that stops a run while rsync waits for the server: the server never answers.
case "$*" in
*"rsync --server"*)
    if [ -n "$LOCAL_SSH_MARK" ]; then
        echo "$$ $PPID" > "$LOCAL_SSH_MARK.tmp" && mv "$LOCAL_SSH_MARK.tmp" "$LOCAL_SSH_MARK"
        exec sleep 30
    fi
    ;;
esac
cd || exit 1
exec sh -c "$*"
