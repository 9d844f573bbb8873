#!/bin/sh
# Runs a command inside a private D-Bus session with a gnome-keyring of its own, created and
# unlocked in a throwaway HOME, so tests never touch the user's real keyring.
# Usage: com_cofre.sh program [arguments...]   (exit 77 = tools missing, counted as skipped)
for programa in dbus-run-session gnome-keyring-daemon dbus-send; do
    if ! command -v "$programa" >/dev/null 2>&1; then
        echo "com_cofre.sh: $programa nao instalado" >&2
        exit 77
    fi
done

base=$(mktemp -d "${TMPDIR:-/tmp}/zv-cofre.XXXXXX") || exit 1
trap 'rm -rf "$base"' EXIT
mkdir -m 700 "$base/run"
export HOME="$base" XDG_DATA_HOME="$base/data" XDG_CONFIG_HOME="$base/config" \
    XDG_CACHE_HOME="$base/cache" XDG_RUNTIME_DIR="$base/run" ZV_COFRE_PRIVADO=1
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

dbus-run-session -- sh -c '
    # The password only guards this throwaway keyring; --unlock creates it unlocked.
    printf %s zv-teste | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null ||
        { echo "com_cofre.sh: gnome-keyring-daemon nao iniciou" >&2; exit 1; }
    i=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q "boolean true"; do
        i=$((i + 1))
        if [ "$i" -ge 100 ]; then
            echo "com_cofre.sh: o chaveiro nao apareceu no D-Bus" >&2
            exit 1
        fi
        sleep 0.1
    done
    exec "$@"
' com_cofre "$@"
