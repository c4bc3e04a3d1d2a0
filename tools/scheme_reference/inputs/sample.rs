use std::collections::HashMap;

/// Groups words by their first letter.
#[derive(Debug, Default)]
pub struct Index<'a> {
    groups: HashMap<char, Vec<&'a str>>,
}

impl<'a> Index<'a> {
    pub fn new(text: &'a str) -> Self {
        let mut groups: HashMap<char, Vec<&str>> = HashMap::new();
        for word in text.split_whitespace() {
            if let Some(c) = word.chars().next() {
                groups.entry(c).or_default().push(word);
            }
        }
        Index { groups }
    }
}

fn main() {
    let index = Index::new("apple avocado banana");
    println!("{:?} {}", index, 3_u32.pow(2) as f64 * 1.5);
}
