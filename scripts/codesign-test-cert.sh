#!/usr/bin/env bash
# Makes throw-away Authenticode material in DIR for tests and development
# packages: a root certificate, a code-signing certificate it issued for the
# publisher "tolvane test publisher" (publisher.pem/.key, and publisher.pfx
# with an empty password), and a second one for "someone else" (foreign.*)
# from the same root, so a check can tell a foreign signer from ours.
# Never used for releases. Idempotent.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
[ -f publisher.pfx ] && [ -f foreign.pfx ] && [ -f root.pem ] && exit 0
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 \
    -subj "/CN=tolvane test code signing root" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\nbasicConstraints=CA:FALSE\n' >signer.ext
for who in publisher foreign; do
    if [ "$who" = publisher ]; then cn="tolvane test publisher"; else cn="someone else"; fi
    openssl req -newkey rsa:2048 -nodes -keyout "$who.key" -out "$who.csr" -subj "/CN=$cn" 2>/dev/null
    openssl x509 -req -in "$who.csr" -CA root.pem -CAkey root.key -CAcreateserial -out "$who.pem" -days 825 \
        -extfile signer.ext 2>/dev/null
    openssl pkcs12 -export -out "$who.pfx" -inkey "$who.key" -in "$who.pem" -certfile root.pem -passout pass: 2>/dev/null
    rm -f "$who.csr"
done
rm -f signer.ext
