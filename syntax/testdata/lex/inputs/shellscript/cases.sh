#!/bin/sh
# Constructs that real scripts hold and the lexer once read apart from the reference tokenizer.
case "$1" in
    *.gz)
        case "$2" in
        *.gz)
            name=`echo "$2" | sed 's|.*/||;s|.gz$||'`
            tmp=`mktemp "${TMPDIR:-/tmp}"/cmp.XXXXXXXXXX` || {
                  echo 'cannot create a temporary file' >&2
                  exit 1
            }
            gzip -cdfq "$2" > "$tmp"
            gzip -cdfq "$1" | $comp $OPTIONS - "$tmp"
            status="$?";;
        *)  gzip -cdfq "$1" | $comp $OPTIONS - "$2"
            status="$?";;
        esac;;
esac
while [ "$src" != "${src#/}" ]; do
  src=${src#/}
done
if ( test $# -eq 0 ) then
    $RUNNER $OPTIONS -o - -
elif ( test $# -eq 1 ) then
    $RUNNER $OPTIONS -o - "$1"
fi
exec 4>&1
(gzip -cdfq -- "$a" 4>&-; echo $? >&4) 3>&- |
    ((gzip -cdfq -- "$b" 4>&-
      echo $? >&4) 3>&- 5<&- </dev/null |
     eval "$cmp" /dev/fd/5 - >&3) 5<&0
if (!$failed) {
    print "a script that a shell line hands to perl\n";
}
my ($height, $width);
while (@ARGV) {
    shift;
}
