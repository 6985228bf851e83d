#!/usr/bin/env bash
# The release signing of the Windows program (scripts/lib/sign-windows.sh, which
# scripts/build-windows --sign runs) with a test code-signing certificate and a time stamp
# from a local RFC 3161 service, checked by osslsigncode verify against the test root; and
# the version resource's fields.
#   signing.sh WINDOWS_PROGRAM WORK
set -u
program=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
[ -f "$program" ] || { echo "SKIP: the Windows program was not built ($program)"; exit 77; }
command -v osslsigncode >/dev/null || { echo "SKIP: osslsigncode is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $1"; exit 1; }
cd "$work" || exit 1

certificate() {  # NAME SUBJECT EXTENSIONS: a certificate NAME.crt signed by the test root
  printf '%b' "$3" > "$1.ext"
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null &&
    openssl x509 -req -in "$1.csr" -CA root.crt -CAkey root.key -CAcreateserial -days 2 -extfile "$1.ext" \
      -out "$1.crt" 2>/dev/null
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.crt -days 2 -subj "/CN=vxsetup test root" \
  -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null ||
  fail "no test root"
certificate signer "/CN=Solvane Lighting Systems" \
  "basicConstraints=critical,CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n" ||
  fail "no code-signing certificate"
certificate tsa "/CN=vxsetup test time stamps" \
  "basicConstraints=critical,CA:false\nkeyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=critical,timeStamping\n" ||
  fail "no time-stamping certificate"
cat signer.crt root.crt > signer-chain.pem
echo 01 > tsa.serial
cat > tsa.cnf <<CONF
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $work/tsa.serial
signer_cert = $work/tsa.crt
certs = $work/root.crt
signer_key = $work/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CONF

coproc TSA { exec python3 "$here/tsa_server.py" "$work/tsa.cnf" "$work"; }
server=$TSA_PID
read -r port <&"${TSA[0]}" || fail "the time-stamping service did not start"

cp "$program" setup.exe
if osslsigncode verify -CAfile root.crt -in setup.exe >/dev/null 2>&1; then
  fail "the unsigned program verifies"
fi
"$root/scripts/lib/sign-windows.sh" signer.key signer-chain.pem "http://127.0.0.1:$port/" setup.exe ||
  fail "signing failed"
verified=$(osslsigncode verify -CAfile root.crt -TSA-CAfile root.crt -in setup.exe 2>&1) ||
  fail "the signed program does not verify: $verified"
for line in "Message digest algorithm  : SHA256" "Subject: /CN=Solvane Lighting Systems" \
            "Timestamp Server Signature verification: ok" "Signature verification: ok"; do
  grep -qF "$line" <<<"$verified" || fail "no \"$line\" in: $verified"
done
# The copy signed is the same program with a signature added.
[ "$(stat -c %s setup.exe)" -gt "$(stat -c %s "$program")" ] || fail "the signed program is not larger"

# The version resource (UTF-16 strings): the publisher, the product and its version.
python3 - "$program" <<'PY' || fail "version resource"
import sys
data = open(sys.argv[1], "rb").read()
for name, value in (("CompanyName", "Solvane Lighting Systems"), ("ProductName", "vxsetup"),
                    ("ProductVersion", "1.0"), ("FileVersion", "1.0")):
    if ((name + "\0").encode("utf-16-le") not in data
            or ("\0" + value + "\0").encode("utf-16-le") not in data):
        sys.exit("missing %s %s" % (name, value))
PY
echo "PASS: signed with a time stamp and verified; version resource complete"
