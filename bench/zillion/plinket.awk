# plinket's filter in mawk (precision p, default 2): an item line keeps its
# text up to two characters after the first ')' and gets the first
# response's time (a time of 0 does not count) and the last time before
# "+Enter" (the first when Enter came first).  CR LF line ends.
BEGIN { if (p == "") p = 2; fmt = "%s%." p "f %." p "f\r\n" }
{ sub(/\r$/, "") }
/^Item [0-9]/ {
    at = index($0, ")")
    if (at == 0 || at == length($0)) { print "no ')': " $0 > "/dev/stderr"; exit 1 }
    rest = substr($0, at + 2); first = 0; last = 0; has = 0
    for (;;) {
        if (substr(rest, 1, 1) == " ") rest = substr(rest, 2)
        t = rest + 0
        if (first == 0) first = t
        c = index(rest, ",")
        if (c == 0) { print "no ',': " $0 > "/dev/stderr"; exit 1 }
        if (substr(rest, c + 1, 6) == "+Enter") break
        last = t; has = 1
        rest = substr(rest, c)
        b = index(rest, " ")
        if (b == 0) break
        rest = substr(rest, b)
    }
    if (!has) last = first
    printf fmt, substr($0, 1, at + 1), first, last
    next
}
{ printf "%s\r\n", $0 }
