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
cd || exit 1
exec sh -c "$*"
