#!/usr/bin/env bash
# Builds the encoding_rs peer of the UTF-8 benchmark jobs into DIR (default build/bench/encrs):
# a small Rust program over Debian's librust-encoding-rs-dev, built offline with cargo. Prints
# the program's path, or nothing when cargo or the crate is missing (the jobs then leave it out).
#   encrs decode|encode LABEL IN OUT   (decode: LABEL to UTF-8; encode: UTF-8 to LABEL, &#N; refs)
set -euo pipefail
dir=${1:-build/bench/encrs}
command -v cargo >/dev/null && compgen -G "/usr/share/cargo/registry/encoding_rs-*" >/dev/null ||
  exit 0
mkdir -p "$dir/src" "$dir/.cargo"
cat > "$dir/Cargo.toml" <<'TOML'
[package]
name = "encrs"
version = "0.1.0"
edition = "2018"
[dependencies]
encoding_rs = "0.8"
[profile.release]
opt-level = 3
TOML
cat > "$dir/.cargo/config.toml" <<'TOML'
[source.crates-io]
replace-with = "debian"
[source.debian]
directory = "/usr/share/cargo/registry"
TOML
cat > "$dir/src/main.rs" <<'RUST'
use std::io::{Read, Write};
fn main() {
    let args: Vec<String> = std::env::args().collect();
    let enc = encoding_rs::Encoding::for_label(args[2].as_bytes()).expect("label");
    let mut input = std::fs::File::open(&args[3]).unwrap();
    let mut output = std::io::BufWriter::with_capacity(1 << 18, std::fs::File::create(&args[4]).unwrap());
    let mut inbuf = vec![0u8; 1 << 16];
    let mut outbuf = vec![0u8; 1 << 19];
    let mut decoder = enc.new_decoder_without_bom_handling();
    let mut encoder = enc.new_encoder();
    let decode = args[1] == "decode";
    let mut pending: Vec<u8> = Vec::new();
    loop {
        let n = input.read(&mut inbuf).unwrap();
        let last = n == 0;
        if decode {
            let mut src = &inbuf[..n];
            loop {
                let (result, read, written, _) = decoder.decode_to_utf8(src, &mut outbuf, last);
                output.write_all(&outbuf[..written]).unwrap();
                src = &src[read..];
                if let encoding_rs::CoderResult::InputEmpty = result { break; }
            }
        } else {
            // UTF-8 cut at the block end waits for the next block.
            pending.extend_from_slice(&inbuf[..n]);
            let valid = match std::str::from_utf8(&pending) {
                Ok(_) => pending.len(),
                Err(e) => if last { pending.len() } else { e.valid_up_to() },
            };
            let text = String::from_utf8_lossy(&pending[..valid]).into_owned();
            let mut src = text.as_str();
            loop {
                let (result, read, written, _) = encoder.encode_from_utf8(src, &mut outbuf, last);
                output.write_all(&outbuf[..written]).unwrap();
                src = &src[read..];
                if let encoding_rs::CoderResult::InputEmpty = result { break; }
            }
            pending.drain(..valid);
        }
        if last { break; }
    }
    output.flush().unwrap();
}
RUST
(cd "$dir" && cargo build --quiet --release --offline) >&2 && echo "$dir/target/release/encrs"
