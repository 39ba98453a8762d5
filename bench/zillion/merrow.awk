# Merrow's conversion in mawk: an item line with responses starts a joined
# line, continuation lines (a leading blank) are appended to it, and any
# other line ends it first.  CR LF line ends; every input line is taken as
# ended (the generated files end with CR LF).
{
    sub(/\r$/, "")
    cont = substr($0, 1, 1) == " "
    if ($0 ~ /^Item [0-9]/)
        join = index($0, " No Responses") == 0
    else
        join = joined && cont
    if (joined && !cont)
        printf "\r\n"
    printf "%s", $0
    if (!join)
        printf "\r\n"
    joined = join
}
