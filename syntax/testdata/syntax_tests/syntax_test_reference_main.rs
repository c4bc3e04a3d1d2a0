// SYNTAX TEST "Packages/G/rust.tmLanguage"
#![feature(rustc_private)]
// <- punctuation.definition.attribute.rust
//^ punctuation.brackets.attribute.rust
// ^^^^^^^ meta.attribute.rust
//        ^ punctuation.brackets.round.rust
//         ^^^^^^^^^^^^^ meta.attribute.rust
//                      ^ punctuation.brackets.round.rust
//                       ^ punctuation.brackets.attribute.rust

extern crate rustc_driver;
// <- storage.type.rust
//    ^ meta.import.rust
//     ^^^^^ keyword.other.crate.rust
//          ^^^^^^^^^^^^^ meta.import.rust
//                       ^ punctuation.semi.rust
extern crate rustc_error_codes;
extern crate rustc_errors;
// <- storage.type.rust
//    ^ meta.import.rust
//     ^^^^^ keyword.other.crate.rust
//          ^^^^^^^^^^^^^ meta.import.rust
//                       ^ punctuation.semi.rust
extern crate rustc_log;
extern crate rustc_session;
// <- storage.type.rust
//    ^ meta.import.rust
//     ^^^^^ keyword.other.crate.rust
//          ^^^^^^^^^^^^^^ meta.import.rust
//                        ^ punctuation.semi.rust

use std::env;
// <- keyword.other.rust
// ^ meta.use.rust
//  ^^^ entity.name.namespace.rust
//     ^^ keyword.operator.namespace.rust
//       ^^^ meta.use.rust
//          ^ punctuation.semi.rust
use std::error::Error;
use std::fs::{self, File};
// <- keyword.other.rust
// ^ meta.use.rust
//  ^^^ entity.name.namespace.rust
//     ^^ keyword.operator.namespace.rust
//       ^^ entity.name.namespace.rust
//         ^^ keyword.operator.namespace.rust
//           ^ punctuation.brackets.curly.rust
//            ^^^^ variable.language.self.rust
//                ^ punctuation.comma.rust
//                 ^ meta.use.rust
//                  ^^^^ entity.name.type.rust
//                      ^ punctuation.brackets.curly.rust
//                       ^ punctuation.semi.rust
use std::io::Write;
use std::path::{Path, PathBuf};
// <- keyword.other.rust
// ^ meta.use.rust
//  ^^^ entity.name.namespace.rust
//     ^^ keyword.operator.namespace.rust
//       ^^^^ entity.name.namespace.rust
//           ^^ keyword.operator.namespace.rust
//             ^ punctuation.brackets.curly.rust
//              ^^^^ entity.name.type.rust
//                  ^ punctuation.comma.rust
//                   ^ meta.use.rust
//                    ^^^^^^^ entity.name.type.rust
//                           ^ punctuation.brackets.curly.rust
//                            ^ punctuation.semi.rust
use std::str::FromStr;

use mdbook_driver::MDBook;
// <- keyword.other.rust
// ^ meta.use.rust
//  ^^^^^^^^^^^^^ entity.name.namespace.rust
//               ^^ keyword.operator.namespace.rust
//                 ^^^^^^ entity.name.type.rust
//                       ^ punctuation.semi.rust
use mdbook_driver::book::{BookItem, Chapter};
use mdbook_driver::config::Config;
// <- keyword.other.rust
// ^ meta.use.rust
//  ^^^^^^^^^^^^^ entity.name.namespace.rust
//               ^^ keyword.operator.namespace.rust
//                 ^^^^^^ entity.name.namespace.rust
//                       ^^ keyword.operator.namespace.rust
//                         ^^^^^^ entity.name.type.rust
//                               ^ punctuation.semi.rust
use mdbook_summary::parse_summary;
use rustc_errors::codes::ErrCode;
// <- keyword.other.rust
// ^ meta.use.rust
//  ^^^^^^^^^^^^ entity.name.namespace.rust
//              ^^ keyword.operator.namespace.rust
//                ^^^^^ entity.name.namespace.rust
//                     ^^ keyword.operator.namespace.rust
//                       ^^^^^^^ entity.name.type.rust
//                              ^ punctuation.semi.rust

macro_rules! define_error_codes_table {
// <- entity.name.function.macro.rules.rust
//          ^ meta.macro.rules.rust
//           ^^^^^^^^^^^^^^^^^^^^^^^^ entity.name.function.macro.rust
//                                   ^ meta.macro.rules.rust
//                                    ^ punctuation.brackets.curly.rust
    ($($num:literal,)*) => (
        static DIAGNOSTICS: &[(ErrCode, &str)] = &[
// <- source.rust
//      ^^^^^^ storage.modifier.rust
//            ^ source.rust
//             ^^^^^^^^^^^ constant.other.caps.rust
//                        ^ keyword.operator.key-value.rust
//                         ^ source.rust
//                          ^ keyword.operator.borrow.and.rust
//                           ^ punctuation.brackets.square.rust
//                            ^ punctuation.brackets.round.rust
//                             ^^^^^^^ entity.name.type.rust
//                                    ^ punctuation.comma.rust
//                                     ^ source.rust
//                                      ^ keyword.operator.borrow.and.rust
//                                       ^^^ entity.name.type.primitive.rust
//                                          ^ punctuation.brackets.round.rust
//                                           ^ punctuation.brackets.square.rust
//                                            ^ source.rust
//                                             ^ keyword.operator.assignment.equal.rust
//                                              ^ source.rust
//                                               ^ keyword.operator.borrow.and.rust
//                                                ^ punctuation.brackets.square.rust
            $( (
                ErrCode::from_u32($num),
// <- source.rust
//              ^^^^^^^ entity.name.type.rust
//                     ^^ keyword.operator.namespace.rust
//                       ^^^^^^^^ entity.name.function.rust
//                               ^ punctuation.brackets.round.rust
//                                ^ keyword.operator.macro.dollar.rust
//                                 ^^^ variable.other.rust
//                                    ^ punctuation.brackets.round.rust
//                                     ^ punctuation.comma.rust
                include_str!(
                    concat!("../../../compiler/rustc_error_codes/src/error_codes/E", stringify!($num), ".md")
// <- source.rust
//                  ^^^^^^^ entity.name.function.macro.rust
//                         ^ punctuation.brackets.round.rust
//                          ^ punctuation.definition.string.rust
//                           ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ string.quoted.double.rust
//                                                                                ^ punctuation.definition.string.rust
//                                                                                 ^ punctuation.comma.rust
//                                                                                  ^ source.rust
//                                                                                   ^^^^^^^^^^ entity.name.function.macro.rust
//                                                                                             ^ punctuation.brackets.round.rust
//                                                                                              ^ keyword.operator.macro.dollar.rust
//                                                                                               ^^^ variable.other.metavariable.name.rust
//                                                                                                  ^ punctuation.brackets.round.rust
//                                                                                                   ^ punctuation.comma.rust
//                                                                                                    ^ source.rust
//                                                                                                     ^ punctuation.definition.string.rust
//                                                                                                      ^^^ string.quoted.double.rust
//                                                                                                         ^ punctuation.definition.string.rust
//                                                                                                          ^ punctuation.brackets.round.rust
                )
            ), )*
// <- source.rust
//          ^ punctuation.brackets.round.rust
//           ^ punctuation.comma.rust
//            ^ source.rust
//             ^ punctuation.brackets.round.rust
//              ^ keyword.operator.math.rust
        ];
    )
// <- source.rust
//  ^ punctuation.brackets.round.rust
}

rustc_error_codes::error_codes!(define_error_codes_table);
// <- entity.name.namespace.rust
//               ^^ keyword.operator.namespace.rust
//                 ^^^^^^^^^^^^ entity.name.function.macro.rust
//                             ^ punctuation.brackets.round.rust
//                              ^^^^^^^^^^^^^^^^^^^^^^^^ variable.other.rust
//                                                      ^ punctuation.brackets.round.rust
//                                                       ^ punctuation.semi.rust

enum OutputFormat {
// <- storage.type.rust
//  ^ source.rust
//   ^^^^^^^^^^^^ entity.name.type.enum.rust
//               ^ source.rust
//                ^ punctuation.brackets.curly.rust
    HTML,
    Markdown,
// <- source.rust
//  ^^^^^^^^ entity.name.type.rust
//          ^ punctuation.comma.rust
    Unknown(String),
}

impl OutputFormat {
// <- keyword.other.rust
//  ^ source.rust
//   ^^^^^^^^^^^^ entity.name.type.rust
//               ^ source.rust
//                ^ punctuation.brackets.curly.rust
    fn from(format: &str) -> OutputFormat {
        match &*format.to_lowercase() {
// <- source.rust
//      ^^^^^ keyword.control.rust
//           ^ source.rust
//            ^ keyword.operator.borrow.and.rust
//             ^ keyword.operator.dereference.rust
//              ^^^^^^ variable.other.rust
//                    ^ keyword.operator.access.dot.rust
//                     ^^^^^^^^^^^^ entity.name.function.rust
//                                 ^ punctuation.brackets.round.rust
//                                  ^ punctuation.brackets.round.rust
//                                   ^ source.rust
//                                    ^ punctuation.brackets.curly.rust
            "html" => OutputFormat::HTML,
            "markdown" => OutputFormat::Markdown,
// <- source.rust
//          ^ punctuation.definition.string.rust
//           ^^^^^^^^ string.quoted.double.rust
//                   ^ punctuation.definition.string.rust
//                    ^ source.rust
//                     ^^ keyword.operator.arrow.fat.rust
//                       ^ source.rust
//                        ^^^^^^^^^^^^ entity.name.type.rust
//                                    ^^ keyword.operator.namespace.rust
//                                      ^^^^^^^^ entity.name.type.rust
//                                              ^ punctuation.comma.rust
            s => OutputFormat::Unknown(s.to_owned()),
        }
// <- source.rust
//      ^ punctuation.brackets.curly.rust
    }
}

/// Output an HTML page for the errors in `err_map` to `output_path`.
// <- punctuation.definition.comment.rust
// ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.line.documentation.rust
fn render_markdown(output_path: &Path) -> Result<(), Box<dyn Error>> {
    let mut output_file = File::create(output_path)?;
// <- source.rust
//  ^^^ storage.type.rust
//     ^ source.rust
//      ^^^ storage.modifier.mut.rust
//         ^ source.rust
//          ^^^^^^^^^^^ variable.other.rust
//                     ^ source.rust
//                      ^ keyword.operator.assignment.equal.rust
//                       ^ source.rust
//                        ^^^^ entity.name.type.rust
//                            ^^ keyword.operator.namespace.rust
//                              ^^^^^^ entity.name.function.rust
//                                    ^ punctuation.brackets.round.rust
//                                     ^^^^^^^^^^^ variable.other.rust
//                                                ^ punctuation.brackets.round.rust
//                                                 ^ keyword.operator.question.rust
//                                                  ^ punctuation.semi.rust

    write!(output_file, "# Rust Compiler Error Index\n")?;
// <- source.rust
//  ^^^^^^ entity.name.function.macro.rust
//        ^ punctuation.brackets.round.rust
//         ^^^^^^^^^^^ variable.other.rust
//                    ^ punctuation.comma.rust
//                     ^ source.rust
//                      ^ punctuation.definition.string.rust
//                       ^^^^^^^^^^^^^^^^^^^^^^^^^^^ string.quoted.double.rust
//                                                  ^ constant.character.escape.backslash.rust
//                                                   ^ constant.character.escape.rust
//                                                    ^ punctuation.definition.string.rust
//                                                     ^ punctuation.brackets.round.rust
//                                                      ^ keyword.operator.question.rust
//                                                       ^ punctuation.semi.rust

    for (err_code, description) in DIAGNOSTICS.iter() {
// <- source.rust
//  ^^^ keyword.control.rust
//     ^ source.rust
//      ^ punctuation.brackets.round.rust
//       ^^^^^^^^ variable.other.rust
//               ^ punctuation.comma.rust
//                ^ source.rust
//                 ^^^^^^^^^^^ variable.other.rust
//                            ^ punctuation.brackets.round.rust
//                             ^ source.rust
//                              ^^ keyword.other.rust
//                                ^ source.rust
//                                 ^^^^^^^^^^^ constant.other.caps.rust
//                                            ^ keyword.operator.access.dot.rust
//                                             ^^^^ entity.name.function.rust
//                                                 ^ punctuation.brackets.round.rust
//                                                  ^ punctuation.brackets.round.rust
//                                                   ^ source.rust
//                                                    ^ punctuation.brackets.curly.rust
        write!(output_file, "## {}\n{}\n", err_code, description)?
    }
// <- source.rust
//  ^ punctuation.brackets.curly.rust

    Ok(())
// <- source.rust
//  ^^ entity.name.type.result.rust
//    ^ punctuation.brackets.round.rust
//     ^ punctuation.brackets.round.rust
//      ^ punctuation.brackets.round.rust
//       ^ punctuation.brackets.round.rust
}

// By default, mdbook doesn't consider code blocks as Rust ones contrary to rustdoc so we have
// <- punctuation.definition.comment.rust
//^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.line.double-slash.rust
// to manually add `rust` attribute whenever needed.
fn add_rust_attribute_on_codeblock(explanation: &str) -> String {
// <- keyword.other.fn.rust
//^ meta.function.definition.rust
// ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ entity.name.function.rust
//                                ^ punctuation.brackets.round.rust
//                                 ^^^^^^^^^^^ variable.other.rust
//                                            ^ keyword.operator.key-value.rust
//                                             ^ meta.function.definition.rust
//                                              ^ keyword.operator.borrow.and.rust
//                                               ^^^ entity.name.type.primitive.rust
//                                                  ^ punctuation.brackets.round.rust
//                                                   ^ meta.function.definition.rust
//                                                    ^^ keyword.operator.arrow.skinny.rust
//                                                      ^ meta.function.definition.rust
//                                                       ^^^^^^ entity.name.type.rust
//                                                             ^ meta.function.definition.rust
//                                                              ^ punctuation.brackets.curly.rust
    // Very hacky way to add the rust attribute on all code blocks.
    let mut skip = true;
// <- source.rust
//  ^^^ storage.type.rust
//     ^ source.rust
//      ^^^ storage.modifier.mut.rust
//         ^ source.rust
//          ^^^^ variable.other.rust
//              ^ source.rust
//               ^ keyword.operator.assignment.equal.rust
//                ^ source.rust
//                 ^^^^ constant.language.bool.rust
//                     ^ punctuation.semi.rust
    explanation.split("\n```").fold(String::new(), |mut acc, part| {
        if !acc.is_empty() {
// <- meta.function.call.rust
//      ^^ keyword.control.rust
//        ^ meta.function.call.rust
//         ^ keyword.operator.logical.rust
//          ^^^ variable.other.rust
//             ^ keyword.operator.access.dot.rust
//              ^^^^^^^^ entity.name.function.rust
//                      ^ punctuation.brackets.round.rust
//                       ^ punctuation.brackets.round.rust
//                        ^ meta.function.call.rust
//                         ^ punctuation.brackets.curly.rust
            acc.push_str("\n```");
        }
// <- meta.function.call.rust
//      ^ punctuation.brackets.curly.rust
        if !skip {
            if let Some(attrs) = part.split('\n').next() {
// <- meta.function.call.rust
//          ^^ keyword.control.rust
//            ^ meta.function.call.rust
//             ^^^ storage.type.rust
//                ^ meta.function.call.rust
//                 ^^^^ entity.name.type.option.rust
//                     ^ punctuation.brackets.round.rust
//                      ^^^^^ variable.other.rust
//                           ^ punctuation.brackets.round.rust
//                            ^ source.rust
//                             ^ keyword.operator.assignment.equal.rust
//                              ^ source.rust
//                               ^^^^ variable.other.rust
//                                   ^ keyword.operator.access.dot.rust
//                                    ^^^^^ entity.name.function.rust
//                                         ^ punctuation.brackets.round.rust
//                                          ^ punctuation.definition.char.rust
//                                           ^ constant.character.escape.backslash.rust
//                                            ^ constant.character.escape.rust
//                                             ^ punctuation.definition.char.rust
//                                              ^ punctuation.brackets.round.rust
//                                               ^ keyword.operator.access.dot.rust
//                                                ^^^^ entity.name.function.rust
//                                                    ^ punctuation.brackets.round.rust
//                                                     ^ punctuation.brackets.round.rust
//                                                      ^ source.rust
//                                                       ^ punctuation.brackets.curly.rust
                if !attrs.contains("rust")
                    && (attrs.is_empty()
// <- source.rust
//                  ^^ keyword.operator.logical.rust
//                    ^ source.rust
//                     ^ punctuation.brackets.round.rust
//                      ^^^^^ variable.other.rust
//                           ^ keyword.operator.access.dot.rust
//                            ^^^^^^^^ entity.name.function.rust
//                                    ^ punctuation.brackets.round.rust
//                                     ^ punctuation.brackets.round.rust
                        || attrs.contains("compile_fail")
                        || attrs.contains("ignore")
// <- source.rust
//                      ^ keyword.operator.logical.rust
//                       ^ keyword.operator.logical.rust
//                        ^ source.rust
//                         ^^^^^ variable.other.rust
//                              ^ keyword.operator.access.dot.rust
//                               ^^^^^^^^ entity.name.function.rust
//                                       ^ punctuation.brackets.round.rust
//                                        ^ punctuation.definition.string.rust
//                                         ^^^^^^ string.quoted.double.rust
//                                               ^ punctuation.definition.string.rust
//                                                ^ punctuation.brackets.round.rust
                        || attrs.contains("edition"))
                {
// <- source.rust
//              ^ punctuation.brackets.curly.rust
                    if !attrs.is_empty() {
                        acc.push_str("rust,");
// <- source.rust
//                      ^^^ variable.other.rust
//                         ^ keyword.operator.access.dot.rust
//                          ^^^^^^^^ entity.name.function.rust
//                                  ^ punctuation.brackets.round.rust
//                                   ^ punctuation.definition.string.rust
//                                    ^^^^^ string.quoted.double.rust
//                                         ^ punctuation.definition.string.rust
//                                          ^ punctuation.brackets.round.rust
//                                           ^ punctuation.semi.rust
                    } else {
                        acc.push_str("rust");
// <- source.rust
//                      ^^^ variable.other.rust
//                         ^ keyword.operator.access.dot.rust
//                          ^^^^^^^^ entity.name.function.rust
//                                  ^ punctuation.brackets.round.rust
//                                   ^ punctuation.definition.string.rust
//                                    ^^^^ string.quoted.double.rust
//                                        ^ punctuation.definition.string.rust
//                                         ^ punctuation.brackets.round.rust
//                                          ^ punctuation.semi.rust
                    }
                }
// <- source.rust
//              ^ punctuation.brackets.curly.rust
            }
        }
// <- source.rust
//      ^ punctuation.brackets.curly.rust
        skip = !skip;
        acc.push_str(part);
// <- source.rust
//      ^^^ variable.other.rust
//         ^ keyword.operator.access.dot.rust
//          ^^^^^^^^ entity.name.function.rust
//                  ^ punctuation.brackets.round.rust
//                   ^^^^ variable.other.rust
//                       ^ punctuation.brackets.round.rust
//                        ^ punctuation.semi.rust
        acc
    })
// <- source.rust
//  ^ punctuation.brackets.curly.rust
//   ^ punctuation.brackets.round.rust
}

fn render_html(output_path: &Path) -> Result<(), Box<dyn Error>> {
// <- keyword.other.fn.rust
//^ meta.function.definition.rust
// ^^^^^^^^^^^ entity.name.function.rust
//            ^ punctuation.brackets.round.rust
//             ^^^^^^^^^^^ variable.other.rust
//                        ^ keyword.operator.key-value.rust
//                         ^ meta.function.definition.rust
//                          ^ keyword.operator.borrow.and.rust
//                           ^^^^ entity.name.type.rust
//                               ^ punctuation.brackets.round.rust
//                                ^ meta.function.definition.rust
//                                 ^^ keyword.operator.arrow.skinny.rust
//                                   ^ meta.function.definition.rust
//                                    ^^^^^^ entity.name.type.rust
//                                          ^ punctuation.brackets.angle.rust
//                                           ^ punctuation.brackets.round.rust
//                                            ^ punctuation.brackets.round.rust
//                                             ^ punctuation.comma.rust
//                                              ^ meta.function.definition.rust
//                                               ^^^ entity.name.type.rust
//                                                  ^ punctuation.brackets.angle.rust
//                                                   ^^^ keyword.other.rust
//                                                      ^ meta.function.definition.rust
//                                                       ^^^^^ entity.name.type.rust
//                                                            ^ punctuation.brackets.angle.rust
//                                                             ^ punctuation.brackets.angle.rust
//                                                              ^ meta.function.definition.rust
//                                                               ^ punctuation.brackets.curly.rust
    let mut introduction = format!(
        "# Rust error codes index
// <- source.rust
//      ^ punctuation.definition.string.rust
//       ^^^^^^^^^^^^^^^^^^^^^^^^ string.quoted.double.rust

This page lists all the error codes emitted by the Rust compiler.

"
    );
// <- source.rust
//  ^ punctuation.brackets.round.rust
//   ^ punctuation.semi.rust

    let err_codes = DIAGNOSTICS;
// <- source.rust
//  ^^^ storage.type.rust
//     ^ source.rust
//      ^^^^^^^^^ variable.other.rust
//               ^ source.rust
//                ^ keyword.operator.assignment.equal.rust
//                 ^ source.rust
//                  ^^^^^^^^^^^ constant.other.caps.rust
//                             ^ punctuation.semi.rust
    let mut chapters = Vec::with_capacity(err_codes.len());

    for (err_code, explanation) in err_codes.iter() {
// <- source.rust
//  ^^^ keyword.control.rust
//     ^ source.rust
//      ^ punctuation.brackets.round.rust
//       ^^^^^^^^ variable.other.rust
//               ^ punctuation.comma.rust
//                ^ source.rust
//                 ^^^^^^^^^^^ variable.other.rust
//                            ^ punctuation.brackets.round.rust
//                             ^ source.rust
//                              ^^ keyword.other.rust
//                                ^ source.rust
//                                 ^^^^^^^^^ variable.other.rust
//                                          ^ keyword.operator.access.dot.rust
//                                           ^^^^ entity.name.function.rust
//                                               ^ punctuation.brackets.round.rust
//                                                ^ punctuation.brackets.round.rust
//                                                 ^ source.rust
//                                                  ^ punctuation.brackets.curly.rust
        introduction.push_str(&format!(" * [{0}](./{0}.html)\n", err_code));

        let content = add_rust_attribute_on_codeblock(explanation);
// <- source.rust
//      ^^^ storage.type.rust
//         ^ source.rust
//          ^^^^^^^ variable.other.rust
//                 ^ source.rust
//                  ^ keyword.operator.assignment.equal.rust
//                   ^ source.rust
//                    ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ entity.name.function.rust
//                                                   ^ punctuation.brackets.round.rust
//                                                    ^^^^^^^^^^^ variable.other.rust
//                                                               ^ punctuation.brackets.round.rust
//                                                                ^ punctuation.semi.rust
        chapters.push(BookItem::Chapter(Chapter {
            name: err_code.to_string(),
// <- meta.function.call.rust
//          ^^^^ variable.other.rust
//              ^ keyword.operator.key-value.rust
//               ^ meta.function.call.rust
//                ^^^^^^^^ variable.other.rust
//                        ^ keyword.operator.access.dot.rust
//                         ^^^^^^^^^ entity.name.function.rust
//                                  ^ punctuation.brackets.round.rust
//                                   ^ punctuation.brackets.round.rust
//                                    ^ punctuation.comma.rust
            content: format!("# Error code {}\n\n{}\n", err_code, content),
            number: None,
// <- meta.function.call.rust
//          ^^^^^^ variable.other.rust
//                ^ keyword.operator.key-value.rust
//                 ^ meta.function.call.rust
//                  ^^^^ entity.name.type.option.rust
//                      ^ punctuation.comma.rust
            sub_items: Vec::new(),
            // We generate it into the `error_codes` folder.
// <- meta.function.call.rust
//          ^^ punctuation.definition.comment.rust
//            ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.line.double-slash.rust
            path: Some(PathBuf::from(&format!("{}.html", err_code))),
            source_path: None,
// <- source.rust
//          ^^^^^^^^^^^ variable.other.rust
//                     ^ keyword.operator.key-value.rust
//                      ^ source.rust
//                       ^^^^ entity.name.type.option.rust
//                           ^ punctuation.comma.rust
            parent_names: Vec::new(),
        }));
// <- source.rust
//      ^ punctuation.brackets.curly.rust
//       ^ punctuation.brackets.round.rust
//        ^ punctuation.brackets.round.rust
//         ^ punctuation.semi.rust
    }

    let mut config = Config::from_str(include_str!("book_config.toml"))?;
// <- source.rust
//  ^^^ storage.type.rust
//     ^ source.rust
//      ^^^ storage.modifier.mut.rust
//         ^ source.rust
//          ^^^^^^ variable.other.rust
//                ^ source.rust
//                 ^ keyword.operator.assignment.equal.rust
//                  ^ source.rust
//                   ^^^^^^ entity.name.type.rust
//                         ^^ keyword.operator.namespace.rust
//                           ^^^^^^^^ entity.name.function.rust
//                                   ^ punctuation.brackets.round.rust
//                                    ^^^^^^^^^^^^ entity.name.function.macro.rust
//                                                ^ punctuation.brackets.round.rust
//                                                 ^ punctuation.definition.string.rust
//                                                  ^^^^^^^^^^^^^^^^ string.quoted.double.rust
//                                                                  ^ punctuation.definition.string.rust
//                                                                   ^ punctuation.brackets.round.rust
//                                                                    ^ punctuation.brackets.round.rust
//                                                                     ^ keyword.operator.question.rust
//                                                                      ^ punctuation.semi.rust
    config.build.build_dir = output_path.join("error_codes").to_path_buf();
    let mut book = MDBook::load_with_config_and_summary(
// <- source.rust
//  ^^^ storage.type.rust
//     ^ source.rust
//      ^^^ storage.modifier.mut.rust
//         ^ source.rust
//          ^^^^ variable.other.rust
//              ^ source.rust
//               ^ keyword.operator.assignment.equal.rust
//                ^ source.rust
//                 ^^^^^^ entity.name.type.rust
//                       ^^ keyword.operator.namespace.rust
//                         ^^^^^^^^^^^^^^^^^^^^^^^^^^^^ entity.name.function.rust
//                                                     ^ punctuation.brackets.round.rust
        env!("CARGO_MANIFEST_DIR"),
        config,
// <- source.rust
//      ^^^^^^ variable.other.rust
//            ^ punctuation.comma.rust
        parse_summary("")?,
    )?;
// <- source.rust
//  ^ punctuation.brackets.round.rust
//   ^ keyword.operator.question.rust
//    ^ punctuation.semi.rust
    let chapter = Chapter {
        name: "Rust error codes index".to_owned(),
// <- source.rust
//      ^^^^ variable.other.rust
//          ^ keyword.operator.key-value.rust
//           ^ source.rust
//            ^ punctuation.definition.string.rust
//             ^^^^^^^^^^^^^^^^^^^^^^ string.quoted.double.rust
//                                   ^ punctuation.definition.string.rust
//                                    ^ keyword.operator.access.dot.rust
//                                     ^^^^^^^^ entity.name.function.rust
//                                             ^ punctuation.brackets.round.rust
//                                              ^ punctuation.brackets.round.rust
//                                               ^ punctuation.comma.rust
        content: introduction,
        number: None,
// <- source.rust
//      ^^^^^^ variable.other.rust
//            ^ keyword.operator.key-value.rust
//             ^ source.rust
//              ^^^^ entity.name.type.option.rust
//                  ^ punctuation.comma.rust
        sub_items: chapters,
        // Very important: this file is named as `error-index.html` and not `index.html`!
// <- source.rust
//      ^^ punctuation.definition.comment.rust
//        ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.line.double-slash.rust
        path: Some(PathBuf::from("error-index.html")),
        source_path: None,
// <- source.rust
//      ^^^^^^^^^^^ variable.other.rust
//                 ^ keyword.operator.key-value.rust
//                  ^ source.rust
//                   ^^^^ entity.name.type.option.rust
//                       ^ punctuation.comma.rust
        parent_names: Vec::new(),
    };
// <- source.rust
//  ^ punctuation.brackets.curly.rust
//   ^ punctuation.semi.rust
    book.book.items.push(BookItem::Chapter(chapter));
    book.build()?;
// <- source.rust
//  ^^^^ variable.other.rust
//      ^ keyword.operator.access.dot.rust
//       ^^^^^ entity.name.function.rust
//            ^ punctuation.brackets.round.rust
//             ^ punctuation.brackets.round.rust
//              ^ keyword.operator.question.rust
//               ^ punctuation.semi.rust

    // The error-index used to be generated manually (without mdbook), and the
// <- source.rust
//  ^^ punctuation.definition.comment.rust
//    ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.line.double-slash.rust
    // index was located at the top level. Now that it is generated with
    // mdbook, error-index.html has moved to error_codes/error-index.html.
// <- source.rust
//  ^^ punctuation.definition.comment.rust
//    ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.line.double-slash.rust
    // This adds a redirect so that old links go to the new location.
    //
// <- source.rust
//  ^^ punctuation.definition.comment.rust
    // We can't put this content into another file, otherwise `mdbook` will also put it into the
    // output directory, making a duplicate.
// <- source.rust
//  ^^ punctuation.definition.comment.rust
//    ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.line.double-slash.rust
    fs::write(
        output_path.join("error-index.html"),
// <- meta.function.call.rust
//      ^^^^^^^^^^^ variable.other.rust
//                 ^ keyword.operator.access.dot.rust
//                  ^^^^ entity.name.function.rust
//                      ^ punctuation.brackets.round.rust
//                       ^ punctuation.definition.string.rust
//                        ^^^^^^^^^^^^^^^^ string.quoted.double.rust
//                                        ^ punctuation.definition.string.rust
//                                         ^ punctuation.brackets.round.rust
//                                          ^ punctuation.comma.rust
        r#"<!DOCTYPE html>
<html>
    <head>
        <title>Rust error codes index - Error codes index</title>
        <meta content="text/html; charset=utf-8" http-equiv="Content-Type">
        <meta name="description" content="Book listing all Rust error codes">
        <script src="error_codes/redirect.js"></script>
    </head>
    <body>
        <div>If you are not automatically redirected to the error code index, please <a id="index-link" href="./error_codes/error-index.html">here</a>.
    </body>
</html>"#,
// <- string.quoted.double.rust
//     ^ punctuation.definition.string.rust
//      ^ punctuation.definition.string.raw.rust
//       ^ punctuation.comma.rust
    )?;

    Ok(())
// <- source.rust
//  ^^ entity.name.type.result.rust
//    ^ punctuation.brackets.round.rust
//     ^ punctuation.brackets.round.rust
//      ^ punctuation.brackets.round.rust
//       ^ punctuation.brackets.round.rust
}

fn main_with_result(format: OutputFormat, dst: &Path) -> Result<(), Box<dyn Error>> {
// <- keyword.other.fn.rust
//^ meta.function.definition.rust
// ^^^^^^^^^^^^^^^^ entity.name.function.rust
//                 ^ punctuation.brackets.round.rust
//                  ^^^^^^ variable.other.rust
//                        ^ keyword.operator.key-value.rust
//                         ^ meta.function.definition.rust
//                          ^^^^^^^^^^^^ entity.name.type.rust
//                                      ^ punctuation.comma.rust
//                                       ^ meta.function.definition.rust
//                                        ^^^ variable.other.rust
//                                           ^ keyword.operator.key-value.rust
//                                            ^ meta.function.definition.rust
//                                             ^ keyword.operator.borrow.and.rust
//                                              ^^^^ entity.name.type.rust
//                                                  ^ punctuation.brackets.round.rust
//                                                   ^ meta.function.definition.rust
//                                                    ^^ keyword.operator.arrow.skinny.rust
//                                                      ^ meta.function.definition.rust
//                                                       ^^^^^^ entity.name.type.rust
//                                                             ^ punctuation.brackets.angle.rust
//                                                              ^ punctuation.brackets.round.rust
//                                                               ^ punctuation.brackets.round.rust
//                                                                ^ punctuation.comma.rust
//                                                                 ^ meta.function.definition.rust
//                                                                  ^^^ entity.name.type.rust
//                                                                     ^ punctuation.brackets.angle.rust
//                                                                      ^^^ keyword.other.rust
//                                                                         ^ meta.function.definition.rust
//                                                                          ^^^^^ entity.name.type.rust
//                                                                               ^ punctuation.brackets.angle.rust
//                                                                                ^ punctuation.brackets.angle.rust
//                                                                                 ^ meta.function.definition.rust
//                                                                                  ^ punctuation.brackets.curly.rust
    match format {
        OutputFormat::Unknown(s) => panic!("Unknown output format: {}", s),
// <- source.rust
//      ^^^^^^^^^^^^ entity.name.type.rust
//                  ^^ keyword.operator.namespace.rust
//                    ^^^^^^^ entity.name.function.rust
//                           ^ punctuation.brackets.round.rust
//                            ^ variable.other.rust
//                             ^ punctuation.brackets.round.rust
//                              ^ source.rust
//                               ^^ keyword.operator.arrow.fat.rust
//                                 ^ source.rust
//                                  ^^^^^^ entity.name.function.macro.rust
//                                        ^ punctuation.brackets.round.rust
//                                         ^ punctuation.definition.string.rust
//                                          ^^^^^^^^^^^^^^^^^^^^^^^ string.quoted.double.rust
//                                                                 ^ punctuation.definition.interpolation.rust
//                                                                  ^ punctuation.definition.interpolation.rust
//                                                                   ^ punctuation.definition.string.rust
//                                                                    ^ punctuation.comma.rust
//                                                                     ^ source.rust
//                                                                      ^ variable.other.rust
//                                                                       ^ punctuation.brackets.round.rust
//                                                                        ^ punctuation.comma.rust
        OutputFormat::HTML => render_html(dst),
        OutputFormat::Markdown => render_markdown(dst),
// <- source.rust
//      ^^^^^^^^^^^^ entity.name.type.rust
//                  ^^ keyword.operator.namespace.rust
//                    ^^^^^^^^ entity.name.type.rust
//                            ^ source.rust
//                             ^^ keyword.operator.arrow.fat.rust
//                               ^ source.rust
//                                ^^^^^^^^^^^^^^^ entity.name.function.rust
//                                               ^ punctuation.brackets.round.rust
//                                                ^^^ variable.other.rust
//                                                   ^ punctuation.brackets.round.rust
//                                                    ^ punctuation.comma.rust
    }
}

fn parse_args() -> (OutputFormat, PathBuf) {
// <- keyword.other.fn.rust
//^ meta.function.definition.rust
// ^^^^^^^^^^ entity.name.function.rust
//           ^ punctuation.brackets.round.rust
//            ^ punctuation.brackets.round.rust
//             ^ meta.function.definition.rust
//              ^^ keyword.operator.arrow.skinny.rust
//                ^ meta.function.definition.rust
//                 ^ punctuation.brackets.round.rust
//                  ^^^^^^^^^^^^ entity.name.type.rust
//                              ^ punctuation.comma.rust
//                               ^ meta.function.definition.rust
//                                ^^^^^^^ entity.name.type.rust
//                                       ^ punctuation.brackets.round.rust
//                                        ^ meta.function.definition.rust
//                                         ^ punctuation.brackets.curly.rust
    let mut args = env::args().skip(1);
    let format = args.next();
// <- source.rust
//  ^^^ storage.type.rust
//     ^ source.rust
//      ^^^^^^ variable.other.rust
//            ^ source.rust
//             ^ keyword.operator.assignment.equal.rust
//              ^ source.rust
//               ^^^^ variable.other.rust
//                   ^ keyword.operator.access.dot.rust
//                    ^^^^ entity.name.function.rust
//                        ^ punctuation.brackets.round.rust
//                         ^ punctuation.brackets.round.rust
//                          ^ punctuation.semi.rust
    let dst = args.next();
    let format = format.map(|a| OutputFormat::from(&a)).unwrap_or(OutputFormat::from("html"));
// <- source.rust
//  ^^^ storage.type.rust
//     ^ source.rust
//      ^^^^^^ variable.other.rust
//            ^ source.rust
//             ^ keyword.operator.assignment.equal.rust
//              ^ source.rust
//               ^^^^^^ variable.other.rust
//                     ^ keyword.operator.access.dot.rust
//                      ^^^ entity.name.function.rust
//                         ^ punctuation.brackets.round.rust
//                          ^ keyword.operator.logical.rust
//                           ^ variable.other.rust
//                            ^ keyword.operator.logical.rust
//                             ^ meta.function.call.rust
//                              ^^^^^^^^^^^^ entity.name.namespace.rust
//                                          ^^ keyword.operator.namespace.rust
//                                            ^^^^ entity.name.function.rust
//                                                ^ punctuation.brackets.round.rust
//                                                 ^ keyword.operator.borrow.and.rust
//                                                  ^ variable.other.rust
//                                                   ^ punctuation.brackets.round.rust
//                                                    ^ punctuation.brackets.round.rust
//                                                     ^ keyword.operator.access.dot.rust
//                                                      ^^^^^^^^^ entity.name.function.rust
//                                                               ^ punctuation.brackets.round.rust
//                                                                ^^^^^^^^^^^^ entity.name.namespace.rust
//                                                                            ^^ keyword.operator.namespace.rust
//                                                                              ^^^^ entity.name.function.rust
//                                                                                  ^ punctuation.brackets.round.rust
//                                                                                   ^ punctuation.definition.string.rust
//                                                                                    ^^^^ string.quoted.double.rust
//                                                                                        ^ punctuation.definition.string.rust
//                                                                                         ^ punctuation.brackets.round.rust
//                                                                                          ^ punctuation.brackets.round.rust
//                                                                                           ^ punctuation.semi.rust
    let dst = dst.map(PathBuf::from).unwrap_or_else(|| match format {
        OutputFormat::HTML => PathBuf::from("doc"),
// <- meta.function.call.rust
//      ^^^^^^^^^^^^ entity.name.namespace.rust
//                  ^^ keyword.operator.namespace.rust
//                    ^^^^ constant.other.caps.rust
//                        ^ meta.function.call.rust
//                         ^^ keyword.operator.arrow.fat.rust
//                           ^ meta.function.call.rust
//                            ^^^^^^^ entity.name.namespace.rust
//                                   ^^ keyword.operator.namespace.rust
//                                     ^^^^ entity.name.function.rust
//                                         ^ punctuation.brackets.round.rust
//                                          ^ punctuation.definition.string.rust
//                                           ^^^ string.quoted.double.rust
//                                              ^ punctuation.definition.string.rust
//                                               ^ punctuation.brackets.round.rust
//                                                ^ punctuation.comma.rust
        OutputFormat::Markdown => PathBuf::from("doc/error-index.md"),
        OutputFormat::Unknown(..) => PathBuf::from("<nul>"),
// <- meta.function.call.rust
//      ^^^^^^^^^^^^ entity.name.namespace.rust
//                  ^^ keyword.operator.namespace.rust
//                    ^^^^^^^ entity.name.function.rust
//                           ^ punctuation.brackets.round.rust
//                            ^^ keyword.operator.range.rust
//                              ^ punctuation.brackets.round.rust
//                               ^ meta.function.call.rust
//                                ^^ keyword.operator.arrow.fat.rust
//                                  ^ meta.function.call.rust
//                                   ^^^^^^^ entity.name.namespace.rust
//                                          ^^ keyword.operator.namespace.rust
//                                            ^^^^ entity.name.function.rust
//                                                ^ punctuation.brackets.round.rust
//                                                 ^ punctuation.definition.string.rust
//                                                  ^^^^^ string.quoted.double.rust
//                                                       ^ punctuation.definition.string.rust
//                                                        ^ punctuation.brackets.round.rust
//                                                         ^ punctuation.comma.rust
    });
    (format, dst)
}

fn main() {
    let handler =
        rustc_session::EarlyDiagCtxt::new(rustc_session::config::ErrorOutputType::default());
    rustc_driver::init_logger(&handler, rustc_log::LoggerConfig::from_env("RUST_LOG"));
    let (format, dst) = parse_args();
    let result = main_with_result(format, &dst);
    if let Err(e) = result {
        panic!("{:?}", e);
    }
}
