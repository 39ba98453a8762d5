/*
 * keywords.h: the item-file keyword table and the lexer that reads one
 * <name argument> keyword at a cursor.
 *
 * The table is constant data.  The lexer keeps one growable buffer for the
 * name and the argument it hands back; only the main thread reads item
 * text, so the buffer has no lock.
 */
#ifndef ITEMLANG_KEYWORDS_H
#define ITEMLANG_KEYWORDS_H

#define KEYWORDCODES 202        /* codes 0 to 201 */
#define KEYWORDROWS 437         /* spellings, not counting the closing row */

/* Each code is named after its first spelling in the table. */
enum keywordcode : int {
    kw_none = -1,               /* the lexer failed; the closing row */
    kw_scramble = 0,
    kw_grouping = 1,
    kw_scrambleseed = 2,
    kw_qebiiresponses = 3,
    kw_zillionresponses = 4,
    kw_videomode = 5,
    kw_writingcolor = 6,
    kw_numberofitems = 7,
    kw_methodofdisplay = 8,
    kw_extendedparameters = 9,
    kw_endofparameters = 10,
    kw_methodofinput = 11,
    kw_delay = 12,
    kw_frameduration = 13,
    kw_timeout = 14,
    kw_clockunits = 15,
    kw_nofeedback = 16,
    kw_correctfeedbackonly = 17,
    kw_wrongfeedbackonly = 18,
    kw_continuousrun = 19,
    kw_responsecontingent = 20,
    kw_acousticcontrol = 21,
    kw_requestscheduled = 22,
    kw_nofeedbacktime = 23,
    kw_doubletapepulse = 24,
    kw_notimelimit = 25,
    kw_namingtasknegation = 26,
    kw_zillionenterkey = 27,
    kw_zilliononeresponse = 28,
    kw_rtfcoloroverride = 29,
    kw_proofqualityfonts = 30,
    kw_request = 31,
    kw_negativeresponse = 32,
    kw_positiveresponse = 33,
    kw_tapepulse = 34,
    kw_voicekey = 35,
    kw_macrodefinition = 36,
    kw_xposition = 37,
    kw_yposition = 38,
    kw_graphic = 39,
    kw_rtcorrection = 40,
    kw_noerase = 41,
    kw_textrow = 42,
    kw_progressivex = 43,
    kw_branch = 44,
    kw_branchifcorrect = 45,
    kw_branchifwrong = 46,
    kw_branchifnoresponse = 47,
    kw_againwhen = 48,
    kw_output = 49,
    kw_crpositive = 50,
    kw_crnegative = 51,
    kw_crnoresponse = 52,
    kw_cranyresponse = 53,
    kw_rem = 54,
    kw_bell = 55,
    kw_continue = 56,
    kw_clockon = 57,
    kw_lastframe = 58,
    kw_feedback = 59,
    kw_correctfeedback = 60,
    kw_wrongfeedback = 61,
    kw_toolongfeedback = 62,
    kw_sound = 63,
    kw_backgroundcolor = 64,
    kw_fontmultipliers = 65,
    kw_eraseall = 66,
    kw_defaultbackgroundcolor = 67,
    kw_defaultwritingcolor = 68,
    kw_defaultfontmultipliers = 69,
    kw_defaultfont = 70,
    kw_defaultfontsize = 71,
    kw_defaultframeduration = 72,
    kw_inputdevice = 73,
    kw_maprequest = 74,
    kw_mapnegativeresponse = 75,
    kw_mappositiveresponse = 76,
    kw_maptapepulse = 77,
    kw_mapvoicekey = 78,
    kw_unmaprequest = 79,
    kw_unmapnegativeresponse = 80,
    kw_unmappositiveresponse = 81,
    kw_unmaptapepulse = 82,
    kw_unmapvoicekey = 83,
    kw_unmapbutton = 84,
    kw_validatezillionkey = 85,
    kw_invalidatezillionkey = 86,
    kw_zillionenterkeyname = 87,
    kw_branchiferrorrategt = 88,
    kw_branchiferrorratelt = 89,
    kw_setvisualprobe = 90,
    kw_feedbackduration = 91,
    kw_feedbackline = 92,
    kw_colorkey = 93,
    kw_testmode = 94,
    kw_setstartcue = 95,
    kw_setendcue = 96,
    kw_safemode = 97,
    kw_alphasource = 98,
    kw_alphablend = 99,
    kw_digitalvideo = 100,
    kw_playdvfrom = 101,
    kw_playdvto = 102,
    kw_dvclockon = 103,
    kw_dvframeduration = 104,
    kw_msframeduration = 105,
    kw_binaryresponses = 106,
    kw_bmpmultipliers = 107,
    kw_defaultbmpmultipliers = 108,
    kw_multiwaybranch = 109,
    kw_nontnprompt = 110,
    kw_clearfeedback = 111,
    kw_timecriticalframe = 112,
    kw_pan = 113,
    kw_volume = 114,
    kw_xy = 115,
    kw_streamingaudio = 116,
    kw_oversize = 117,
    kw_onlyclearbehind = 118,
    kw_fbonlyclearbehind = 119,
    kw_recordclockontime = 120,
    kw_dvoxbeepspec = 121,
    kw_visuallysignalexperimenter = 122,
    kw_acousticallysignalexperimenter = 123,
    kw_branchifrandomnumberlt = 124,
    kw_multiscrambleg = 125,
    kw_multiscrambles = 126,
    kw_multiscramblei = 127,
    kw_multiscrambledollars = 128,
    kw_multiscramblebackslash = 129,
    kw_outputhex = 130,
    kw_branchdiagnostics = 131,
    kw_setcounter = 132,
    kw_decrementcounter = 133,
    kw_branchiferrorratele = 134,
    kw_emitcounter = 135,
    kw_incrementcounter = 136,
    kw_decrementifcorrect = 137,
    kw_decrementifnoresponse = 138,
    kw_decrementifwrong = 139,
    kw_incrementifcorrect = 140,
    kw_incrementifnoresponse = 141,
    kw_incrementifwrong = 142,
    kw_counterframeduration = 143,
    kw_indexedbranch = 144,
    kw_branchifcounterle = 145,
    kw_branchifcountergt = 146,
    kw_branchifrandomnumberle = 147,
    kw_defaultpanning = 148,
    kw_return = 149,
    kw_call = 150,
    kw_callifcounterle = 151,
    kw_callifcountergt = 152,
    kw_callifcorrect = 153,
    kw_calliferrorrategt = 154,
    kw_calliferrorratele = 155,
    kw_callifnoresponse = 156,
    kw_callifrandomnumberle = 157,
    kw_callifwrong = 158,
    kw_indexedcall = 159,
    kw_multiwaycall = 160,
    kw_jpeg = 161,
    kw_feedbackprecision = 162,
    kw_outputfileprecision = 163,
    kw_continueprogressivex = 164,
    kw_variablegrouping = 165,
    kw_multiscramblevariablegroup = 166,
    kw_medialife = 167,
    kw_skipdisplay = 168,
    kw_minimumsleep = 169,
    kw_xyjustification = 170,
    kw_abortitemkeyname = 171,
    kw_invertoutput = 172,
    kw_revertoutputhex = 173,
    kw_revertoutput = 174,
    kw_callif = 175,
    kw_branchif = 176,
    kw_lookingtime = 177,
    kw_appendcounter = 178,
    kw_chain = 179,
    kw_savecounters = 180,
    kw_restorecounters = 181,
    kw_randomize = 182,
    kw_2dinputdevice = 183,
    kw_backgroundsound = 184,
    kw_merrow = 185,
    kw_bb2mr = 186,
    kw_sprintf = 187,
    kw_continueclockon = 188,
    kw_abortitemexpression = 189,
    kw_suppressaudiocapture = 190,
    kw_abortdqpurge = 191,
    kw_instruction = 192,
    kw_callstack = 193,
    kw_prose = 194,
    kw_msdelay = 195,
    kw_mscounterframeduration = 196,
    kw_msdefaultframeduration = 197,
    kw_setbuttonrect = 198,
    kw_send = 199,
    kw_storecoords = 200,
    kw_expireif = 201,
};

/* One spelling (upper case) and its code.  Rows of kw_rem match any name
   that begins with their spelling; every other row only the whole name. */
struct keywordrow {
    const char *spelling;
    int code;                   /* a keywordcode */
};

/* KEYWORDROWS rows, closed by {NULL, kw_none}.  Newest codes come first;
   the first row of a code is its name. */
extern const keywordrow keywords[KEYWORDROWS + 1];

/* Reads one keyword at *cursor: '<'s and white space, the name, white
   space, the argument up to a '>' outside double quotes, and the '>'.  The
   cursor never reaches end: reading fails there ("End of input reached
   parsing keyword").  A zero byte before end closes the keyword as a '>'
   would.  On success the cursor stands past the '>', *argument (when
   given) points at the argument in the lexer's buffer (valid until the
   next call), *number gets the argument's leading integer and *numbervalid
   (filled only with number) says whether one was there; an integer that
   does not fit an int counts as none.  Returns the code, or -1 after
   writing a diagnostics line (none when quiet), the cursor left where
   reading stopped.  A null cursor frees the buffer and returns -1. */
int parsekeyword(int quiet, const char **cursor, const char *end, char **argument, int *number,
                 int *numbervalid);

/* The lexer's byte classes, shared by the readers of item text (its
   white space is common/strutil.h's blanks_white): a decimal digit, and an
   ASCII letter upper-cased (any other byte unchanged). */
int lexdigit(char c);
char lexupper(char c);

/* The code's name, or "Unknown"; static text. */
const char *keywordname(int code);

/* Grows a lexer buffer by 64 bytes (plus 2 spare for the terminator);
   false after writing "Keyword realloc fail %d", the buffer unchanged. */
bool growkeywordbuf(char **buf, int *capacity);

/* Start-up check that no spelling matches two rows; says so in a box. */
void checkkeywordtable(void);

/* The same check over any table closed by a null spelling; returns the
   number of boxes shown. */
int checkkeywordrows(const keywordrow *rows);

#endif
