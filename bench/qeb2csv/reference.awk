# The same conversion as qeb2csv for the files qebgen.py writes (every
# subject has an ID; RTs with 2 decimals): the native reference for the
# benchmark, and a second opinion on qeb2csv's output bytes.
# mawk -v zillion=0|1 -f reference.awk FILE > FILE.csv
BEGIN { ORS = "" }
{ sub(/\r$/, "") }
/^Subject [0-9]/ {
    subject = substr($0, 9) + 0
    id = ""
    at = index($0, ", ID ")
    if (at) {
        id = substr($0, at + 5)
        gsub(/"/, "\"\"", id)
    }
    if (!header) {
        printf "subject,ID,item,rt%s", zillion ? ",signal" : ""
        header = 1
    }
    next
}
/^\*\*\*\*\*\*\*\*/ { subject = 0; next }
!zillion && subject && /^[ \t]*[-+]?[0-9]+[ \t]+[-+]?[0-9]/ {
    printf "\r\n%d,\"%s\",%d,%.2f", subject, id, $1, $2
    next
}
zillion && subject && /^Item [0-9]+, [-+]?[0-9]/ {
    item = substr($2, 1, length($2) - 1)
    n = split($0, parts, ",")
    printf "\r\n%d,\"%s\",%d,%.2f", subject, id, item, $3
    if (NF > 3)
        printf ",\" %s\"", parts[n]
    else
        printf ","
}
END { printf "\r\n" }
