// Writes the reference tables of the UTF-8 codec tests with encoding_rs, an independent
// implementation of the Encoding Standard (built by make_reference.sh from Debian's
// librust-encoding-rs-dev, without the network).
//
// Each file NAME.txt holds, for one encoding:
//   d BYTES CODEPOINTS  what the decoder makes of BYTES (a whole stream), for every byte alone
//                       and every two-byte (and EUC-JP 0x8F three-byte) sequence of the
//                       index ranges;
//   e CODEPOINT BYTES   what the encoder makes of the code point alone (a whole stream), for
//                       every code point below U+10000 (surrogates left out) that has a code.
// BYTES and CODEPOINTS are upper-case hexadecimal, code points joined by '+'.
use std::fmt::Write as _;
use std::io::Write as _;

fn hex(bytes: &[u8]) -> String {
    bytes.iter().map(|b| format!("{:02X}", b)).collect()
}

fn decode_line(out: &mut String, enc: &'static encoding_rs::Encoding, bytes: &[u8]) {
    let (text, _) = enc.decode_without_bom_handling(bytes);
    let cps: Vec<String> = text.chars().map(|c| format!("{:04X}", c as u32)).collect();
    writeln!(out, "d {} {}", hex(bytes), cps.join("+")).unwrap();
}

fn main() {
    let dir = std::env::args().nth(1).expect("output folder");
    let sets: [(&str, &'static encoding_rs::Encoding); 3] = [
        ("shift_jis", encoding_rs::SHIFT_JIS),
        ("euc_jp", encoding_rs::EUC_JP),
        ("iso_2022_jp", encoding_rs::ISO_2022_JP),
    ];
    for (name, enc) in sets.iter() {
        let mut out = String::new();
        match *name {
            "shift_jis" => {
                for b in 0..=255u8 {
                    decode_line(&mut out, enc, &[b]);
                }
                for lead in (0x81..=0x9Fu8).chain(0xE0..=0xFC) {
                    for trail in 0x40..=0xFCu8 {
                        decode_line(&mut out, enc, &[lead, trail]);
                    }
                }
            }
            "euc_jp" => {
                for b in 0..=255u8 {
                    decode_line(&mut out, enc, &[b]);
                }
                for trail in 0xA1..=0xDFu8 {
                    decode_line(&mut out, enc, &[0x8E, trail]);
                }
                for lead in 0xA1..=0xFEu8 {
                    for trail in 0xA1..=0xFEu8 {
                        decode_line(&mut out, enc, &[lead, trail]);
                    }
                }
                for lead in 0xA1..=0xFEu8 {
                    for trail in 0xA1..=0xFEu8 {
                        decode_line(&mut out, enc, &[0x8F, lead, trail]);
                    }
                }
            }
            _ => {
                for b in 0..=255u8 {
                    decode_line(&mut out, enc, &[b]);
                }
                for b in 0..=255u8 {
                    decode_line(&mut out, enc, &[0x1B, 0x28, 0x4A, b]);
                    decode_line(&mut out, enc, &[0x1B, 0x28, 0x49, b]);
                }
                for lead in 0x21..=0x7Eu8 {
                    for trail in 0x21..=0x7Eu8 {
                        decode_line(&mut out, enc, &[0x1B, 0x24, 0x42, lead, trail]);
                    }
                }
            }
        }
        for cp in 0..=0xFFFFu32 {
            let c = match char::from_u32(cp) {
                Some(c) => c,
                None => continue,
            };
            let s = c.to_string();
            let mut encoder = enc.new_encoder();
            let mut bytes = vec![0u8; 64];
            let (result, _, written) =
                encoder.encode_from_utf8_without_replacement(&s, &mut bytes, true);
            if let encoding_rs::EncoderResult::InputEmpty = result {
                writeln!(out, "e {:04X} {}", cp, hex(&bytes[..written])).unwrap();
            }
        }
        let path = format!("{}/{}.txt", dir, name);
        std::fs::File::create(&path).unwrap().write_all(out.as_bytes()).unwrap();
    }
}
