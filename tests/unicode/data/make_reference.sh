#!/usr/bin/env bash
# Rebuilds the reference tables beside this script with encoding_rs (reference.rs), from
# Debian's librust-encoding-rs-dev and cargo, offline. The tables are committed; the tests read
# them and do not need Rust.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/.cargo"
cat > "$work/Cargo.toml" <<'TOML'
[package]
name = "reference"
version = "0.1.0"
edition = "2018"
[dependencies]
encoding_rs = "0.8"
TOML
cat > "$work/.cargo/config.toml" <<'TOML'
[source.crates-io]
replace-with = "debian"
[source.debian]
directory = "/usr/share/cargo/registry"
TOML
cp "$here/reference.rs" "$work/src/main.rs"
(cd "$work" && cargo run --quiet --release --offline -- "$here")
