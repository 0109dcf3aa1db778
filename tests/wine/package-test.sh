#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine in a prefix of its own
# (silent mode needs no display):
#   package-test.sh lifecycle PREFIX INSTALLER EXPECTED_EXE EXPECTED_LOADER PROBE ROOT_PEM
#   package-test.sh in-use    PREFIX INSTALLER EXPECTED_EXE EXPECTED_LOADER PROBE ROOT_PEM
#   package-test.sh signature INSTALLER ROOT_PEM
# lifecycle: silent install (files, shortcut, "Apps & features" entry, version
# resource, signatures), an update over an older install, silent uninstall.
# in-use: update and uninstall while tolvane.exe is still running.
# signature: the installer's Authenticode signature against the test root,
# and a tampered copy.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "== $*"; }
expect_equal() { # ACTUAL EXPECTED WHAT
    [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"
}
expect_same_file() { # ACTUAL EXPECTED WHAT
    cmp -s "$1" "$2" || fail "$3: $1 differs from $2"
}

mode=$1
shift

if [ "$mode" = signature ]; then
    installer=$1 root=$2
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    step "the installer verifies against the test root and names the publisher"
    osslsigncode verify -CAfile "$root" -in "$installer" >"$scratch/verify.log" 2>&1 ||
        fail "signature check: $(cat "$scratch/verify.log")"
    grep -q "Subject: /CN=tolvane test publisher" "$scratch/verify.log" || fail "signer: $(cat "$scratch/verify.log")"
    step "it does not verify against the system's roots"
    ! osslsigncode verify -CAfile /etc/ssl/certs/ca-certificates.crt -in "$installer" >/dev/null 2>&1 ||
        fail "a certificate from the test root passed as a public one"
    step "a copy with one byte changed does not verify"
    cp "$installer" "$scratch/tampered.exe"
    size=$(stat -c %s "$installer")
    offset=$((size / 2))
    byte=$(od -An -tu1 -j "$offset" -N1 "$installer" | tr -d ' ')
    printf '%b' "\\0$(printf %03o $(((byte + 1) % 256)))" |
        dd of="$scratch/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
    ! cmp -s "$installer" "$scratch/tampered.exe" || fail "the copy was not changed"
    ! osslsigncode verify -CAfile "$root" -in "$scratch/tampered.exe" >/dev/null 2>&1 ||
        fail "the tampered installer still verifies"
    echo "PASS"
    exit 0
fi

prefix=$1 installer=$2 expected_exe=$3 expected_loader=$4 probe=$5 root=$6

# Silent mode needs no display; no Mono or Gecko dialogs, and no menu entries
# for the shortcut in the real user's desktop.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    (
        flock 9
        if [ ! -f "$prefix/system.reg" ]; then
            wineboot -i >/dev/null 2>&1 || true
            wineserver -w || true
        fi
    ) 9>"$prefix.lock"
fi
scratch=$(mktemp -d)
background=()
cleanup() {
    [ -n "${release:-}" ] && touch "$release" 2>/dev/null
    for pid in "${background[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# Runs a Windows program; its output without carriage returns. The status is
# the program's.
win() { wine "$@" 2>/dev/null | tr -d '\r'; }
# Drive C: is the prefix's drive_c and Z: the root, as in every Wine prefix;
# cheaper than starting winepath each time.
unix_path() { # C:\... or Z:\...
    local rest=${1:3}
    case "${1:0:2}" in
    [Cc]:) echo "$prefix/drive_c/${rest//\\//}" ;;
    [Zz]:) echo "/${rest//\\//}" ;;
    *) fail "no Unix path for $1" ;;
    esac
}
windows_path() { # an absolute Unix path
    local path=${1//\//\\}
    echo "Z:$path"
}
registry_key() { win reg query "$1" || true; } # the key's values, one a line; nothing when it is absent
registry_value() { # "$(registry_key KEY)" NAME: the data, or nothing when the value is absent
    sed -n "s/^    $2    REG_[A-Z_]*    //p" <<<"$1"
}
registry_key_exists() { win reg query "$1" >/dev/null; }
lower() { tr '[:upper:]' '[:lower:]'; }

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.tolvane.desktop'
scheme_key='HKCU\Software\Classes\tolvane'
{
    read -r local_app_data
    read -r app_data
} < <(win cmd /c 'echo %LOCALAPPDATA%& echo %APPDATA%')
if [ -z "$local_app_data" ] || [ -z "$app_data" ]; then
    fail "no per-user folders in $prefix"
fi
install_dir_w="$local_app_data\\Programs\\tolvane"
install_dir=$(unix_path "$install_dir_w")
app_data_dir=$(unix_path "$local_app_data\\com.tolvane.desktop")
shortcut_w="$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\tolvane.lnk"
shortcut=$(unix_path "$shortcut_w")
installer_w=$(windows_path "$installer")
[ -d "$(unix_path "$local_app_data")" ] || fail "$local_app_data is not at $(unix_path "$local_app_data")"

start_clean() {
    rm -rf "$install_dir" "$shortcut" "$app_data_dir"
    win reg delete "$uninstall_key" /f >/dev/null || true
    win reg delete "$scheme_key" /f >/dev/null || true
}

install_silently() { # expected exit status
    local status=0
    win "$installer_w" /S || status=$?
    expect_equal "$status" "$1" "exit status of the silent installer"
}

expect_installed() {
    expect_same_file "$install_dir/tolvane.exe" "$expected_exe" "installed program"
    expect_same_file "$install_dir/WebView2Loader.dll" "$expected_loader" "installed WebView2 loader"
    [ -f "$install_dir/uninstall.exe" ] || fail "no uninstaller in $install_dir"
    expect_equal "$(win "$probe" shortcut "$shortcut_w" | lower)" "$(printf '%s' "$install_dir_w\\tolvane.exe" | lower)" \
        "Start-menu shortcut target"
    local entry
    entry=$(registry_key "$uninstall_key")
    expect_equal "$(registry_value "$entry" DisplayName)" "tolvane" "DisplayName"
    expect_equal "$(registry_value "$entry" DisplayVersion)" "0.0.2" "DisplayVersion"
    expect_equal "$(registry_value "$entry" Publisher)" "tolvane" "Publisher"
    expect_equal "$(registry_value "$entry" UninstallString)" "\"$install_dir_w\\uninstall.exe\"" "UninstallString"
    expect_equal "$(registry_value "$entry" QuietUninstallString)" "\"$install_dir_w\\uninstall.exe\" /S" \
        "QuietUninstallString"
    expect_equal "$(registry_value "$entry" DisplayIcon)" "$install_dir_w\\tolvane.exe,0" "DisplayIcon"
}

# What an older version left behind, as far as this installer is concerned;
# its tolvane.exe is the probe, which can be started as a program that keeps
# running (run_older_program).
make_older_install() {
    cp "$probe" "$install_dir/tolvane.exe"
    printf 'an older loader' >"$install_dir/WebView2Loader.dll"
    win reg add "$uninstall_key" /v DisplayVersion /d 0.0.1 /f >/dev/null
}

# Starts the installed (older) tolvane.exe and returns once it runs: Windows
# keeps a running program's executable from being written or deleted. It
# ends when told to (end_older_program).
run_older_program() {
    release="$scratch/release-$RANDOM"
    rm -f "$scratch/older.out"
    wine "$install_dir_w\\tolvane.exe" wait "$(windows_path "$release")" >"$scratch/older.out" 2>&1 &
    older=$!
    background+=("$older")
    for _ in $(seq 1 600); do
        grep -q running "$scratch/older.out" 2>/dev/null && return 0
        kill -0 "$older" 2>/dev/null || fail "the older program did not start: $(cat "$scratch/older.out")"
        sleep 0.1
    done
    fail "the older program never started"
}
end_older_program() {
    touch "$release"
    wait "$older" || fail "the older program ended with status $?"
}

case "$mode" in
lifecycle)
    start_clean
    step "silent install into a fresh prefix"
    install_silently 0
    expect_installed
    for file in tolvane.exe uninstall.exe; do
        osslsigncode verify -CAfile "$root" -in "$install_dir/$file" >/dev/null 2>&1 ||
            fail "installed $file is not signed by the test publisher"
    done
    version=$(win "$probe" version "$installer_w")
    for line in fixed_product_version=0.0.2.0 fixed_file_version=0.0.2.0 ProductName=tolvane CompanyName=tolvane \
        ProductVersion=0.0.2 FileVersion=0.0.2; do
        grep -qx "$line" <<<"$version" || fail "installer version resource lacks $line: $version"
    done

    step "silent install over an older install (update)"
    make_older_install
    # What the program writes at every start.
    win reg add "$scheme_key" /ve /d "URL:com.tolvane.desktop protocol" /f >/dev/null
    win reg add "$scheme_key\\shell\\open\\command" /ve /d "\"$install_dir_w\\tolvane.exe\" \"%1\"" /f >/dev/null
    # The webview's profile, which the program keeps per user.
    mkdir -p "$app_data_dir/WebView2/EBWebView"
    printf 'cookies' >"$app_data_dir/WebView2/EBWebView/Cookies"
    install_silently 0
    expect_installed
    expect_equal "$(find "$(dirname "$shortcut")" -iname '*tolvane*' | wc -l)" 1 "Start-menu entries"
    [ -f "$app_data_dir/WebView2/EBWebView/Cookies" ] || fail "the update lost the webview profile"

    step "silent uninstall"
    win "$install_dir_w\\uninstall.exe" /S || fail "the uninstaller failed with status $?"
    # It goes on from a copy in the temporary folder, so that it can delete
    # itself: wait until every process in the prefix has ended.
    wineserver -w
    [ ! -e "$install_dir" ] || fail "left behind: $(find "$install_dir")"
    [ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
    [ ! -e "$app_data_dir" ] || fail "left behind: $(find "$app_data_dir")"
    ! registry_key_exists "$uninstall_key" || fail "the uninstall entry is still there"
    ! registry_key_exists "$scheme_key" || fail "the tolvane URL scheme is still registered"
    ;;
in-use)
    start_clean
    install_silently 0

    step "update while the older program is still running and exits a moment later"
    make_older_install
    run_older_program
    wine "$installer_w" /S >/dev/null 2>&1 &
    installer_process=$!
    background+=("$installer_process")
    sleep 1
    end_older_program
    status=0
    wait "$installer_process" || status=$?
    expect_equal "$status" 0 "exit status of the installer"
    expect_installed

    step "update while the older program keeps running: the installer gives up and changes nothing"
    make_older_install
    run_older_program
    install_silently 2
    end_older_program
    expect_same_file "$install_dir/tolvane.exe" "$probe" "program after a failed update"
    expect_equal "$(registry_value "$(registry_key "$uninstall_key")" DisplayVersion)" "0.0.1" \
        "DisplayVersion after a failed update"

    step "uninstall while the program keeps running: the uninstaller gives up and removes nothing"
    install_silently 0
    make_older_install
    mkdir -p "$app_data_dir/WebView2"
    printf 'cookies' >"$app_data_dir/WebView2/Cookies"
    run_older_program
    # _?= runs the uninstaller in place and lets its exit status through.
    status=0
    win "$install_dir_w\\uninstall.exe" /S "_?=$install_dir_w" || status=$?
    end_older_program
    expect_equal "$status" 2 "exit status of the uninstaller"
    expect_same_file "$install_dir/tolvane.exe" "$probe" "program after a failed uninstall"
    for file in WebView2Loader.dll uninstall.exe; do
        [ -f "$install_dir/$file" ] || fail "a failed uninstall removed $file"
    done
    [ -f "$shortcut" ] || fail "a failed uninstall removed the Start-menu shortcut"
    [ -f "$app_data_dir/WebView2/Cookies" ] || fail "a failed uninstall removed the webview profile"
    registry_key_exists "$uninstall_key" || fail "a failed uninstall removed the uninstall entry"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS"
