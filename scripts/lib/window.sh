# Helpers for driving the launcher's window on an X display (sourced, not run).

# start_virtual_screen [WIDTHxHEIGHT]: starts Xvfb (1024x768 unless given) on a display it
# picks itself (one no other program holds) and exports DISPLAY.
virtual_screen_pid=
start_virtual_screen() {
  local size=${1:-1024x768} number= file
  file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$file" >"$file.log" 2>&1 &
  virtual_screen_pid=$!
  for _ in $(seq 100); do
    number=$(head -n 1 "$file" 2>/dev/null || true)
    [ -n "$number" ] && break
    kill -0 "$virtual_screen_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    echo "the virtual screen (Xvfb) did not start: $(tail -n 3 "$file.log" 2>/dev/null)" >&2
    rm -f "$file" "$file.log"
    return 1
  fi
  rm -f "$file" "$file.log"
  export DISPLAY=":$number"
}

# wait_for_window TITLE [SECONDS]: prints the window's id once it is shown.
wait_for_window() {
  local title=$1 seconds=${2:-30} id
  for _ in $(seq $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window \"$title\" appeared within $seconds s" >&2
  return 1
}

# press_keys WINDOW KEY...: real key presses to the window that has the input focus.
press_keys() {
  local window=$1
  shift
  xdotool windowfocus --sync "$window" key --clearmodifiers "$@"
}

# click_dialog_units WINDOW X Y DIALOG_CX DIALOG_CY: clicks the point (X, Y), given in the
# dialog units of a dialog template DIALOG_CX x DIALOG_CY units large.
click_dialog_units() {
  local window=$1 x=$2 y=$3 cx=$4 cy=$5 X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + x * WIDTH / cx)) $((Y + y * HEIGHT / cy)) click 1
}

# press_return_in TITLE: presses Return in the window of that title (a message box's OK).
press_return_in() {
  local id
  id=$(wait_for_window "$1" 30) || return 1
  xdotool windowfocus --sync "$id" key Return
}

# free_port: a loopback port where nothing listens.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_for COMMAND... : runs the command every 0.1 s until it succeeds (at most 60 s).
wait_for() {
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  echo "gave up waiting for: $*" >&2
  return 1
}
