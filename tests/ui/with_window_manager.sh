#!/bin/sh
# Runs a test program under a virtual X server with a window manager, so that its windows get
# frames as on a desktop. Without xvfb-run or openbox the program runs anyway and skips.
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v openbox >/dev/null 2>&1; then
    KELVIMON_NO_WINDOW_MANAGER="xvfb-run or openbox is not installed" exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    sh -c 'openbox --sm-disable >/dev/null 2>&1 & exec "$@"' sh "$@"
