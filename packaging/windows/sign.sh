#!/usr/bin/env bash
# Signs one Windows executable in place with Authenticode (SHA-256).
#   sign.sh FILE
# The certificate comes from the environment, so that makensis can run this
# for the uninstaller it writes:
#   TOLVANE_SIGNING_PFX            PKCS#12 file with the key and its chain
#   TOLVANE_SIGNING_PASSWORD_FILE  optional: file holding its password (unset
#                                  or empty: none); the password never
#                                  appears on a command line
#   TOLVANE_SIGNING_TIMESTAMP_URL  RFC 3161 time-stamping service; required, so
#                                  a signature outlives its certificate
#   TOLVANE_SIGNING_CHAIN          optional PEM file of intermediate
#                                  certificates to embed beside those in the
#                                  PKCS#12 file, so Windows can build the
#                                  whole chain up to the root
#   TOLVANE_SIGNING_WITHOUT_TIMESTAMP=1  test packages only: no time stamp
set -euo pipefail
file=$1
: "${TOLVANE_SIGNING_PFX:?no signing certificate (TOLVANE_SIGNING_PFX)}"
password=()
# -readpass takes the file's first line, and refuses an empty file.
if [ -n "${TOLVANE_SIGNING_PASSWORD_FILE:-}" ]; then
    [ -r "$TOLVANE_SIGNING_PASSWORD_FILE" ] || {
        echo "sign.sh: cannot read the password file $TOLVANE_SIGNING_PASSWORD_FILE" >&2
        exit 1
    }
    [ -s "$TOLVANE_SIGNING_PASSWORD_FILE" ] && password=(-readpass "$TOLVANE_SIGNING_PASSWORD_FILE")
fi
timestamp=()
if [ -n "${TOLVANE_SIGNING_TIMESTAMP_URL:-}" ]; then
    timestamp=(-ts "$TOLVANE_SIGNING_TIMESTAMP_URL")
elif [ "${TOLVANE_SIGNING_WITHOUT_TIMESTAMP:-}" != 1 ]; then
    echo "sign.sh: no time-stamping service (TOLVANE_SIGNING_TIMESTAMP_URL): a signature without a time stamp" \
        "stops being valid when its certificate expires" >&2
    exit 1
fi
chain=()
if [ -n "${TOLVANE_SIGNING_CHAIN:-}" ]; then
    [ -r "$TOLVANE_SIGNING_CHAIN" ] || {
        echo "sign.sh: cannot read the certificate chain $TOLVANE_SIGNING_CHAIN" >&2
        exit 1
    }
    chain=(-ac "$TOLVANE_SIGNING_CHAIN")
fi
signed="$file.signing"
rm -f "$signed"
if ! osslsigncode sign -pkcs12 "$TOLVANE_SIGNING_PFX" "${password[@]}" \
    -h sha256 -n tolvane "${chain[@]}" "${timestamp[@]}" -in "$file" -out "$signed" </dev/null >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "sign.sh: could not sign $file" >&2
    exit 1
fi
rm -f "$signed.log"
mv -f "$signed" "$file"
