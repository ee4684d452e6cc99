#!/bin/sh
# Says at once whether the reflection tool will find a display to show its window on, by the
# rule the tool itself follows at start, so that `make run` stops before installing or
# building anything rather than after. Exits 1 with the reason when it will not; COMMAND (the
# first argument, "make run" when none) is what the message tells the user to run under a
# virtual display.
#
# The rule: the toolkit's platforms are tried in order, those QT_QPA_PLATFORM lists when it is
# set, otherwise Wayland (when WAYLAND_DISPLAY or a Wayland session is named), then X. A display
# serves when one of them is reachable: the X display of DISPLAY is there (a local one's socket
# exists; another machine's accepts a connection), or a Wayland compositor's socket is there at
# WAYLAND_DISPLAY and the toolkit's Wayland platform is installed.
# A platform other than these two, asked for by name, is taken as it is.
# (The tool's own check: platform/graphics/qt/ReachableDisplay.cpp; a test of the platform
# library runs both on the same cases.)
command=${1:-make run}

x_failure() {
  # Not named: nothing to report about it.
  [ -n "${DISPLAY:-}" ] || return 0
  case $DISPLAY in
    :[0-9]* | unix:[0-9]*)
      # A local server is there when its socket is. It is not connected to: a server whose last
      # client leaves resets itself, or ends when started with -terminate, before the tool
      # connects. (A socket left behind by a server that died gets past this; the tool then
      # says so itself.)
      number=${DISPLAY#*:}; number=${number%%.*}
      [ -S "/tmp/.X11-unix/X$number" ] && return 0 ;;
    *)
      # Another machine's (ssh -X): only a connection tells, when xdpyinfo is there to make it.
      command -v xdpyinfo >/dev/null 2>&1 || return 0
      xdpyinfo >/dev/null 2>&1 && return 0 ;;
  esac
  echo "the X display \"$DISPLAY\" (DISPLAY) cannot be reached: no X server answers there, or it refused the connection"
}

wayland_platform_installed() {
  for folder in $(printf '%s' "${QT_QPA_PLATFORM_PLUGIN_PATH:-}" | tr ':' ' ') \
                $(printf '%s' "${QT_PLUGIN_PATH:-}" | tr ':' '\n' | sed -n 's|.\+|&/platforms|p') \
                /usr/lib/*/qt6/plugins/platforms /usr/lib/qt6/plugins/platforms; do
    for plugin in "$folder"/libqwayland*; do
      [ -e "$plugin" ] && return 0
    done
  done
  return 1
}

wayland_failure() {
  [ -n "${WAYLAND_SOCKET:-}" ] && return 0
  name=${WAYLAND_DISPLAY:-wayland-0}
  shown="the Wayland display \"$name\" (WAYLAND_DISPLAY)"
  case $name in
    /*) path=$name ;;
    *)
      if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        echo "$shown cannot be found: XDG_RUNTIME_DIR is not set"
        return 0
      fi
      path=$XDG_RUNTIME_DIR/$name ;;
  esac
  if [ "$(printf '%s' "$path" | wc -c)" -ge 108 ]; then
    # A socket's address holds 107 bytes of path: the tool cannot connect to a longer one.
    echo "$shown cannot be reached: its path is too long"
  elif [ ! -S "$path" ]; then
    echo "$shown cannot be reached: no compositor listens at $path"
  elif ! wayland_platform_installed; then
    echo "$shown is there, but the toolkit's Wayland platform is not installed (Debian package qt6-wayland)"
  fi
}

if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "$command: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." \
       "Run it on a desktop, or under a virtual display: xvfb-run $command" >&2
  exit 1
fi

if [ -n "${QT_QPA_PLATFORM:-}" ]; then
  platforms=$(printf '%s' "$QT_QPA_PLATFORM" | tr ';' ' ')
  count=$(printf '%s\n' $platforms | grep -c .)
elif [ "${WAYLAND_DISPLAY+set}" = set ] || [ "${XDG_SESSION_TYPE:-}" = wayland ]; then
  platforms="wayland xcb"; count=2
else
  platforms=xcb; count=1
fi

failures=""
for platform in $platforms; do
  failure=""
  case ${platform%%:*} in
    xcb)
      if [ -z "${DISPLAY:-}" ]; then
        [ "$count" -eq 1 ] && failure="DISPLAY is not set for the X platform asked for"
      else
        failure=$(x_failure)
        [ -z "$failure" ] && exit 0
      fi ;;
    wayland*)
      failure=$(wayland_failure)
      [ -z "$failure" ] && exit 0 ;;
    *) exit 0 ;;  # another platform asked for by name: taken as it is
  esac
  [ -n "$failure" ] && failures="${failures:+$failures; }$failure"
done
echo "$command: cannot show the window: ${failures:-no display the toolkit can use is named}." \
     "Run it on a desktop whose display it names, or under a virtual display: xvfb-run $command" >&2
exit 1
