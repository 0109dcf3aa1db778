#!/usr/bin/env bash
# Signs a Windows program with one of the throw-away test certificates of
# scripts/codesign-test-cert.sh (their password is empty, which osslsigncode
# only takes as an explicit empty argument).
#
# usage: sign-with-test-certificate.sh PFX IN OUT
set -euo pipefail
rm -f "$3"
osslsigncode sign -pkcs12 "$1" -pass "" -n "tolvane test installer" -in "$2" -out "$3" >/dev/null
