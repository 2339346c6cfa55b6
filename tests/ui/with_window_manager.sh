#!/bin/sh
# Runs a test program under a virtual X server with a window manager, so that its windows get
# frames as on a desktop. Without xvfb-run, openbox or xprop the program runs anyway and skips.
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v openbox >/dev/null 2>&1 ||
    ! command -v xprop >/dev/null 2>&1; then
    KELVIMON_NO_WINDOW_MANAGER="xvfb-run, openbox or xprop is not installed" exec "$@"
fi
# The program starts only once openbox manages the screen: a window mapped while openbox is
# still starting is never shown as exposed.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" sh -c '
    openbox --sm-disable >/dev/null 2>&1 &
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 300 ]; then
            echo "with_window_manager.sh: openbox did not start within 30 s" >&2
            exit 1
        fi
        sleep 0.1
    done
    exec "$@"' sh "$@"
