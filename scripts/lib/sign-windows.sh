#!/bin/sh
# Signs a Windows program in place with Authenticode (SHA-256) and an RFC 3161 time stamp, so
# the signature stays valid after the certificate expires.
#   sign-windows.sh KEY CERT TIMESTAMP_URL PROGRAM
# KEY: the private key (PEM); CERT: the signing certificate, with its chain (PEM).
set -eu
key=$1 cert=$2 timestamp=$3 program=$4
signed=$program.signing
rm -f "$signed"
osslsigncode sign -h sha256 -key "$key" -certs "$cert" -n "vxsetup" -ts "$timestamp" -in "$program" -out "$signed"
mv "$signed" "$program"
