# Sourced by the scripts that need a display of their own. start_xvfb DIR starts Xvfb on a free
# display it picks itself (its number written once it takes connections), keeps its files in
# DIR, and sets XVFB_PID and XVFB_DISPLAY; when it cannot start, it shows Xvfb's error and
# returns 1.
start_xvfb() {
    local dir="$1" number=""
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.err" &
    XVFB_PID=$!
    for _ in $(seq 100); do
        number="$(tr -dc 0-9 <"$dir/display")"
        [ -n "$number" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$number" ]; then
        echo "Xvfb did not start:" >&2
        cat "$dir/xvfb.err" >&2
        return 1
    fi
    XVFB_DISPLAY=":$number"
}
