/*
 * keywords.cpp: the item-file keyword table, the lexer that reads one
 * keyword, code names for messages and the table's start-up self-check.
 *
 * Main thread only.  The table is constant; keywordbuf and its capacity are
 * the lexer's one buffer, reused by every call and freed when a job ends
 * (a null cursor), so no lock guards them.
 */
#include "itemlang/keywords.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/msgbox.h"
#include "common/strutil.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

// Turns one keyword of item text into a code, an argument string and an optional leading integer.
// The lexer copies the name upper-cased into a growable static buffer, takes the first table row
// that matches it, then writes the argument over the name and hands out a pointer into that
// buffer. An argument must therefore be used or copied before the next call. Failures return
// kw_none with the cursor at the byte where the scan stopped. The same table read backwards gives
// names for messages, and a separate pass compares its rows in pairs for spellings that would hide
// later ones.
#define KEYWORDSTEP 64          /* buffer growth */
// The capacity counts text bytes without this spare. At capacity 64 the block holds 66 bytes, so a
// text of exactly 64 bytes still has index 64 free for its terminating zero and needs no further
// growth.
#define KEYWORDSPARE 2          /* room for the terminator past the capacity */

/* Newest codes first, so a new keyword is added at the top.  Which spelling
   of a code comes first matters (it is the code's name); otherwise no two
   rows may match one name, which checkkeywordtable guards. */
const keywordrow keywords[KEYWORDROWS + 1] = {
    {"EXPIREIF", kw_expireif},
    {"STORECOORDS", kw_storecoords},
    {"SC", kw_storecoords},
    {"SEND", kw_send},
    {"SETBUTTONRECT", kw_setbuttonrect},
    {"SBR", kw_setbuttonrect},
    {"MSDEFAULTFRAMEDURATION", kw_msdefaultframeduration},
    {"MSDFD", kw_msdefaultframeduration},
    {"MSCOUNTERFRAMEDURATION", kw_mscounterframeduration},
    {"MSCTRFD", kw_mscounterframeduration},
    {"MSDELAY", kw_msdelay},
    {"MSD", kw_msdelay},
    {"PROSE", kw_prose},
    {"CALLSTACK", kw_callstack},
    {"INSTRUCTION", kw_instruction},
    {"INST", kw_instruction},
    {"ABORTDQPURGE", kw_abortdqpurge},
    {"ADQP", kw_abortdqpurge},
    {"SUPPRESSAUDIOCAPTURE", kw_suppressaudiocapture},
    {"SAC", kw_suppressaudiocapture},
    {"ABORTITEMEXPRESSION", kw_abortitemexpression},
    {"AIE", kw_abortitemexpression},
    {"CONTINUECLOCKON", kw_continueclockon},
    {"CCO", kw_continueclockon},
    {"SPRINTF", kw_sprintf},
    {"BB2MR", kw_bb2mr},
    {"MERROW", kw_merrow},
    {"MRW", kw_merrow},
    {"BACKGROUNDSOUND", kw_backgroundsound},
    {"BGSOUND", kw_backgroundsound},
    {"2DINPUTDEVICE", kw_2dinputdevice},
    {"2DID", kw_2dinputdevice},
    {"RANDOMIZE", kw_randomize},
    {"RESTORECOUNTERS", kw_restorecounters},
    {"LOADCOUNTERS", kw_restorecounters},
    {"SAVECOUNTERS", kw_savecounters},
    {"CHAIN", kw_chain},
    {"APPENDCOUNTER", kw_appendcounter},
    {"APC", kw_appendcounter},
    {"LOOKINGTIME", kw_lookingtime},
    {"LT", kw_lookingtime},
    {"BRANCHIF", kw_branchif},
    {"BI", kw_branchif},
    {"CALLIF", kw_callif},
    {"CI", kw_callif},
    {"REVERTOUTPUT", kw_revertoutput},
    {"RO", kw_revertoutput},
    {"REVERTOUTPUTHEX", kw_revertoutputhex},
    {"ROX", kw_revertoutputhex},
    {"INVERTOUTPUT", kw_invertoutput},
    {"IO", kw_invertoutput},
    {"ABORTITEMKEYNAME", kw_abortitemkeyname},
    {"AIKN", kw_abortitemkeyname},
    {"XYJUSTIFICATION", kw_xyjustification},
    {"MINIMUMSLEEP", kw_minimumsleep},
    {"MINSLEEP", kw_minimumsleep},
    {"SKIPDISPLAY", kw_skipdisplay},
    {"SD", kw_skipdisplay},
    {"MEDIALIFE", kw_medialife},
    {"ML", kw_medialife},
    {"MULTISCRAMBLEVARIABLEGROUP", kw_multiscramblevariablegroup},
    {"MULTISCRAMBLEVG", kw_multiscramblevariablegroup},
    {"MSVG", kw_multiscramblevariablegroup},
    {"VARIABLEGROUPING", kw_variablegrouping},
    {"VG", kw_variablegrouping},
    {"CONTINUEPROGRESSIVEX", kw_continueprogressivex},
    {"CP", kw_continueprogressivex},
    {"CPX", kw_continueprogressivex},
    {"OUTPUTFILEPRECISION", kw_outputfileprecision},
    {"OFP", kw_outputfileprecision},
    {"FEEDBACKPRECISION", kw_feedbackprecision},
    {"FBP", kw_feedbackprecision},
    {"JPEG", kw_jpeg},
    {"JPG", kw_jpeg},
    {"MULTIWAYCALL", kw_multiwaycall},
    {"MWC", kw_multiwaycall},
    {"INDEXEDCALL", kw_indexedcall},
    {"IC", kw_indexedcall},
    {"CALLIFWRONG", kw_callifwrong},
    {"CIW", kw_callifwrong},
    {"CALLIFRANDOMNUMBERLE", kw_callifrandomnumberle},
    {"CIRNLE", kw_callifrandomnumberle},
    {"CALLIFNORESPONSE", kw_callifnoresponse},
    {"CINR", kw_callifnoresponse},
    {"CALLIFERRORRATELE", kw_calliferrorratele},
    {"CIERLE", kw_calliferrorratele},
    {"CALLIFERRORRATEGT", kw_calliferrorrategt},
    {"CIERGT", kw_calliferrorrategt},
    {"CALLIFCORRECT", kw_callifcorrect},
    {"CIC", kw_callifcorrect},
    {"CALLIFCOUNTERGT", kw_callifcountergt},
    {"CICGT", kw_callifcountergt},
    {"CALLIFCOUNTERLE", kw_callifcounterle},
    {"CICLE", kw_callifcounterle},
    {"CALL", kw_call},
    {"RETURN", kw_return},
    {"RET", kw_return},
    {"DEFAULTPANNING", kw_defaultpanning},
    {"DEFPAN", kw_defaultpanning},
    {"BRANCHIFRANDOMNUMBERLE", kw_branchifrandomnumberle},
    {"BIRNLE", kw_branchifrandomnumberle},
    {"BRANCHIFCOUNTERGT", kw_branchifcountergt},
    {"BICGT", kw_branchifcountergt},
    {"BRANCHIFCOUNTERLE", kw_branchifcounterle},
    {"BICLE", kw_branchifcounterle},
    {"INDEXEDBRANCH", kw_indexedbranch},
    {"IB", kw_indexedbranch},
    {"COUNTERFRAMEDURATION", kw_counterframeduration},
    {"CTRFD", kw_counterframeduration},
    {"CTR%", kw_counterframeduration},
    {"%CTR", kw_counterframeduration},
    {"INCREMENTIFWRONG", kw_incrementifwrong},
    {"INCIW", kw_incrementifwrong},
    {"INCREMENTIFNORESPONSE", kw_incrementifnoresponse},
    {"INCINR", kw_incrementifnoresponse},
    {"INCREMENTIFCORRECT", kw_incrementifcorrect},
    {"INCIC", kw_incrementifcorrect},
    {"DECREMENTIFWRONG", kw_decrementifwrong},
    {"DECIW", kw_decrementifwrong},
    {"DECREMENTIFNORESPONSE", kw_decrementifnoresponse},
    {"DECINR", kw_decrementifnoresponse},
    {"DECREMENTIFCORRECT", kw_decrementifcorrect},
    {"DECIC", kw_decrementifcorrect},
    {"INCREMENTCOUNTER", kw_incrementcounter},
    {"INC", kw_incrementcounter},
    {"EMITCOUNTER", kw_emitcounter},
    {"EMIT", kw_emitcounter},
    {"BRANCHIFERRORRATELE", kw_branchiferrorratele},
    {"BIERLE", kw_branchiferrorratele},
    {"DECREMENTCOUNTER", kw_decrementcounter},
    {"DEC", kw_decrementcounter},
    {"SETCOUNTER", kw_setcounter},
    {"SET", kw_setcounter},
    {"BRANCHDIAGNOSTICS", kw_branchdiagnostics},
    {"BRDIAGS", kw_branchdiagnostics},
    {"OUTPUTHEX", kw_outputhex},
    {"OX", kw_outputhex},
    {"MULTISCRAMBLEBACKSLASH", kw_multiscramblebackslash},
    {"MSB", kw_multiscramblebackslash},
    {"MS\\", kw_multiscramblebackslash},
    {"MULTISCRAMBLEDOLLARS", kw_multiscrambledollars},
    {"MS#", kw_multiscrambledollars},
    {"MULTISCRAMBLEI", kw_multiscramblei},
    {"MSI", kw_multiscramblei},
    {"MULTISCRAMBLESCRAMBLESEED", kw_multiscramblei},
    {"MSSS", kw_multiscramblei},
    {"MULTISCRAMBLES", kw_multiscrambles},
    {"MSS", kw_multiscrambles},
    {"MULTISCRAMBLESCRAMBLE", kw_multiscrambles},
    {"MULTISCRAMBLEG", kw_multiscrambleg},
    {"MSG", kw_multiscrambleg},
    {"MULTISCRAMBLEGROUP", kw_multiscrambleg},
    {"BRANCHIFRANDOMNUMBERLT", kw_branchifrandomnumberlt},
    {"BIRNLT", kw_branchifrandomnumberlt},
    {"ACOUSTICALLYSIGNALEXPERIMENTER", kw_acousticallysignalexperimenter},
    {"ASE", kw_acousticallysignalexperimenter},
    {"VISUALLYSIGNALEXPERIMENTER", kw_visuallysignalexperimenter},
    {"VSE", kw_visuallysignalexperimenter},
    {"DVOXBEEPSPEC", kw_dvoxbeepspec},
    {"RECORDCLOCKONTIME", kw_recordclockontime},
    {"RCOT", kw_recordclockontime},
    {"FBONLYCLEARBEHIND", kw_fbonlyclearbehind},
    {"FBOCB", kw_fbonlyclearbehind},
    {"ONLYCLEARBEHIND", kw_onlyclearbehind},
    {"OCB", kw_onlyclearbehind},
    {"OVERSIZE", kw_oversize},
    {"OS", kw_oversize},
    {"STREAMINGAUDIO", kw_streamingaudio},
    {"SA", kw_streamingaudio},
    {"XY", kw_xy},
    {"VOLUME", kw_volume},
    {"VOL", kw_volume},
    {"PAN", kw_pan},
    {"TIMECRITICALFRAME", kw_timecriticalframe},
    {"TIMECRITICALFRAMES", kw_timecriticalframe},
    {"TCF", kw_timecriticalframe},
    {"CLEARFEEDBACK", kw_clearfeedback},
    {"CLFB", kw_clearfeedback},
    {"NONTNPROMPT", kw_nontnprompt},
    {"NNTNP", kw_nontnprompt},
    {"MULTIWAYBRANCH", kw_multiwaybranch},
    {"MWB", kw_multiwaybranch},
    {"DEFAULTBMPMULTIPLIERS", kw_defaultbmpmultipliers},
    {"DBM", kw_defaultbmpmultipliers},
    {"BMPMULTIPLIERS", kw_bmpmultipliers},
    {"BM", kw_bmpmultipliers},
    {"BINARYRESPONSES", kw_binaryresponses},
    {"DTP", kw_binaryresponses},
    {"MSFRAMEDURATION", kw_msframeduration},
    {"MSFD", kw_msframeduration},
    {"MS%", kw_msframeduration},
    {"%MS", kw_msframeduration},
    {"DVFRAMEDURATION", kw_dvframeduration},
    {"DVFD", kw_dvframeduration},
    {"DV%", kw_dvframeduration},
    {"DVCLOCKON", kw_dvclockon},
    {"DVCO", kw_dvclockon},
    {"DV*", kw_dvclockon},
    {"PLAYDVTO", kw_playdvto},
    {"PDVT", kw_playdvto},
    {"PLAYSATO", kw_playdvto},
    {"PSAT", kw_playdvto},
    {"PLAYDVFROM", kw_playdvfrom},
    {"PDVF", kw_playdvfrom},
    {"PLAYSAFROM", kw_playdvfrom},
    {"PSAF", kw_playdvfrom},
    {"DIGITALVIDEO", kw_digitalvideo},
    {"DV", kw_digitalvideo},
    {"ALPHABLEND", kw_alphablend},
    {"AB", kw_alphablend},
    {"ALPHASOURCE", kw_alphasource},
    {"AS", kw_alphasource},
    {"SAFEMODE", kw_safemode},
    {"SETENDCUE", kw_setendcue},
    {"SEC", kw_setendcue},
    {"SETSTARTCUE", kw_setstartcue},
    {"SSC", kw_setstartcue},
    {"TESTMODE", kw_testmode},
    {"COLORKEY", kw_colorkey},
    {"CK", kw_colorkey},
    {"TRANSPARENTBG", kw_colorkey},
    {"TBG", kw_colorkey},
    {"FEEDBACKLINE", kw_feedbackline},
    {"FBL", kw_feedbackline},
    {"FEEDBACKDURATION", kw_feedbackduration},
    {"FBD", kw_feedbackduration},
    {"SETVISUALPROBE", kw_setvisualprobe},
    {"SVP", kw_setvisualprobe},
    {"BRANCHIFERRORRATELT", kw_branchiferrorratelt},
    {"BIERLT", kw_branchiferrorratelt},
    {"BRANCHIFERRORRATEGT", kw_branchiferrorrategt},
    {"BIERGT", kw_branchiferrorrategt},
    {"ZILLIONENTERKEYNAME", kw_zillionenterkeyname},
    {"ZEKN", kw_zillionenterkeyname},
    {"INVALIDATEZILLIONKEY", kw_invalidatezillionkey},
    {"IZK", kw_invalidatezillionkey},
    {"VALIDATEZILLIONKEY", kw_validatezillionkey},
    {"VZK", kw_validatezillionkey},
    {"UNMAPBUTTON", kw_unmapbutton},
    {"UMB", kw_unmapbutton},
    {"UNMAPVOICEKEY", kw_unmapvoicekey},
    {"UMVK", kw_unmapvoicekey},
    {"UNMAPTAPEPULSE", kw_unmaptapepulse},
    {"UMTP", kw_unmaptapepulse},
    {"UNMAPPOSITIVERESPONSE", kw_unmappositiveresponse},
    {"UMPR", kw_unmappositiveresponse},
    {"UNMAPNEGATIVERESPONSE", kw_unmapnegativeresponse},
    {"UMNR", kw_unmapnegativeresponse},
    {"UNMAPREQUEST", kw_unmaprequest},
    {"UMR", kw_unmaprequest},
    {"MAPVOICEKEY", kw_mapvoicekey},
    {"MVK", kw_mapvoicekey},
    {"MAPTAPEPULSE", kw_maptapepulse},
    {"MTP", kw_maptapepulse},
    {"MAPPOSITIVERESPONSE", kw_mappositiveresponse},
    {"MPR", kw_mappositiveresponse},
    {"MAPNEGATIVERESPONSE", kw_mapnegativeresponse},
    {"MNR", kw_mapnegativeresponse},
    {"MAPREQUEST", kw_maprequest},
    {"MR", kw_maprequest},
    {"INPUTDEVICE", kw_inputdevice},
    {"ID", kw_inputdevice},
    {"DEFAULTFRAMEDURATION", kw_defaultframeduration},
    {"DFD", kw_defaultframeduration},
    {"DEFAULTFONTSIZE", kw_defaultfontsize},
    {"DFS", kw_defaultfontsize},
    {"DEFAULTFONT", kw_defaultfont},
    {"DF", kw_defaultfont},
    {"DEFAULTFONTMULTIPLIERS", kw_defaultfontmultipliers},
    {"DFM", kw_defaultfontmultipliers},
    {"DEFAULTWRITINGCOLOR", kw_defaultwritingcolor},
    {"DW", kw_defaultwritingcolor},
    {"DWC", kw_defaultwritingcolor},
    {"DEFAULTBACKGROUNDCOLOR", kw_defaultbackgroundcolor},
    {"DBGC", kw_defaultbackgroundcolor},
    {"DBC", kw_defaultbackgroundcolor},
    {"ERASEALL", kw_eraseall},
    {"E", kw_eraseall},
    {"EA", kw_eraseall},
    {"FONTMULTIPLIERS", kw_fontmultipliers},
    {"FM", kw_fontmultipliers},
    {"BACKGROUNDCOLOR", kw_backgroundcolor},
    {"BGC", kw_backgroundcolor},
    {"BC", kw_backgroundcolor},
    {"SOUND", kw_sound},
    {"SF", kw_sound},
    {"WAV", kw_sound},
    {"TOOLONGFEEDBACK", kw_toolongfeedback},
    {"TLFB", kw_toolongfeedback},
    {"WRONGFEEDBACK", kw_wrongfeedback},
    {"WFB", kw_wrongfeedback},
    {"CORRECTFEEDBACK", kw_correctfeedback},
    {"CFB", kw_correctfeedback},
    {"FEEDBACK", kw_feedback},
    {"FB", kw_feedback},
    {"LASTFRAME", kw_lastframe},
    {"L", kw_lastframe},
    {"LF", kw_lastframe},
    {"END", kw_lastframe},
    {"CLOCKON", kw_clockon},
    {"CO", kw_clockon},
    {"*", kw_clockon},
    {"CONTINUE", kw_continue},
    {"C", kw_continue},
    {"BELL", kw_bell},
    {"B", kw_bell},
    {"REM", kw_rem},
    {"!", kw_rem},
    {"CRANYRESPONSE", kw_cranyresponse},
    {"CRAR", kw_cranyresponse},
    {"CRNORESPONSE", kw_crnoresponse},
    {"CRNR", kw_crnoresponse},
    {"CRNEGATIVE", kw_crnegative},
    {"CRN", kw_crnegative},
    {"CRPOSITIVE", kw_crpositive},
    {"CRP", kw_crpositive},
    {"OUTPUT", kw_output},
    {"O", kw_output},
    {"OP", kw_output},
    {"AGAINWHEN", kw_againwhen},
    {"ANIMATE", kw_againwhen},
    {"AW", kw_againwhen},
    {"AN", kw_againwhen},
    {"BRANCHIFNORESPONSE", kw_branchifnoresponse},
    {"BINR", kw_branchifnoresponse},
    {"BRANCHIFWRONG", kw_branchifwrong},
    {"BIW", kw_branchifwrong},
    {"BRANCHIFCORRECT", kw_branchifcorrect},
    {"BIC", kw_branchifcorrect},
    {"BRANCH", kw_branch},
    {"BU", kw_branch},
    {"PROGRESSIVEX", kw_progressivex},
    {"P", kw_progressivex},
    {"PX", kw_progressivex},
    {"TEXTROW", kw_textrow},
    {"@", kw_textrow},
    {"TR", kw_textrow},
    {"LINE", kw_textrow},
    {"LN", kw_textrow},
    {"NOERASE", kw_noerase},
    {"NE", kw_noerase},
    {"RTCORRECTION", kw_rtcorrection},
    {"RTC", kw_rtcorrection},
    {"GRAPHIC", kw_graphic},
    {"GR", kw_graphic},
    {"BMP", kw_graphic},
    {"YPOSITION", kw_yposition},
    {"Y", kw_yposition},
    {"XPOSITION", kw_xposition},
    {"X", kw_xposition},
    {"MACRODEFINITION", kw_macrodefinition},
    {"MD", kw_macrodefinition},
    {"MACRO", kw_macrodefinition},
    {"VOICEKEY", kw_voicekey},
    {"VOX", kw_voicekey},
    {"TAPEPULSE", kw_tapepulse},
    {"TAPE", kw_tapepulse},
    {"POSITIVERESPONSE", kw_positiveresponse},
    {"POS", kw_positiveresponse},
    {"NEGATIVERESPONSE", kw_negativeresponse},
    {"NEG", kw_negativeresponse},
    {"REQUEST", kw_request},
    {"REQ", kw_request},
    {"PROOFQUALITYFONTS", kw_proofqualityfonts},
    {"PQF", kw_proofqualityfonts},
    {"RTFCOLOROVERRIDE", kw_rtfcoloroverride},
    {"RCO", kw_rtfcoloroverride},
    {"ZILLIONONERESPONSE", kw_zilliononeresponse},
    {"ZOR", kw_zilliononeresponse},
    {"ZILLIONENTERKEY", kw_zillionenterkey},
    {"ZEK", kw_zillionenterkey},
    {"ZILLIONTYPEDRESPONSES", kw_zillionenterkey},
    {"ZTR", kw_zillionenterkey},
    {"NAMINGTASKNEGATION", kw_namingtasknegation},
    {"NTN", kw_namingtasknegation},
    {"NOTIMELIMIT", kw_notimelimit},
    {"NTL", kw_notimelimit},
    {"DOUBLETAPEPULSE", kw_doubletapepulse},
    {"DBTP", kw_doubletapepulse},
    {"NOFEEDBACKTIME", kw_nofeedbacktime},
    {"NFBT", kw_nofeedbacktime},
    {"REQUESTSCHEDULED", kw_requestscheduled},
    {"RS", kw_requestscheduled},
    {"ACOUSTICCONTROL", kw_acousticcontrol},
    {"AC", kw_acousticcontrol},
    {"RESPONSECONTINGENT", kw_responsecontingent},
    {"RC", kw_responsecontingent},
    {"CONTINUOUSRUN", kw_continuousrun},
    {"CR", kw_continuousrun},
    {"WRONGFEEDBACKONLY", kw_wrongfeedbackonly},
    {"WFBO", kw_wrongfeedbackonly},
    {"CORRECTFEEDBACKONLY", kw_correctfeedbackonly},
    {"CFBO", kw_correctfeedbackonly},
    {"NOFEEDBACK", kw_nofeedback},
    {"NFB", kw_nofeedback},
    {"CLOCKUNITS", kw_clockunits},
    {"CU", kw_clockunits},
    {"TIMEOUT", kw_timeout},
    {"T", kw_timeout},
    {"FRAMEDURATION", kw_frameduration},
    {"FD", kw_frameduration},
    {"%", kw_frameduration},
    {"DELAY", kw_delay},
    {"D", kw_delay},
    {"METHODOFINPUT", kw_methodofinput},
    {"MOI", kw_methodofinput},
    {"MIP", kw_methodofinput},
    {"ENDOFPARAMETERS", kw_endofparameters},
    {"EOP", kw_endofparameters},
    {"/EP", kw_endofparameters},
    {"EXTENDEDPARAMETERS", kw_extendedparameters},
    {"EP", kw_extendedparameters},
    {"METHODOFDISPLAY", kw_methodofdisplay},
    {"MDSP", kw_methodofdisplay},
    {"MOD", kw_methodofdisplay},
    {"NUMBEROFITEMS", kw_numberofitems},
    {"N", kw_numberofitems},
    {"NOI", kw_numberofitems},
    {"WRITINGCOLOR", kw_writingcolor},
    {"W", kw_writingcolor},
    {"WC", kw_writingcolor},
    {"VIDEOMODE", kw_videomode},
    {"VM", kw_videomode},
    {"ZILLIONRESPONSES", kw_zillionresponses},
    {"ZILLION", kw_zillionresponses},
    {"Z", kw_zillionresponses},
    {"ZIL", kw_zillionresponses},
    {"QEBIIRESPONSES", kw_qebiiresponses},
    {"QEBII", kw_qebiiresponses},
    {"A", kw_qebiiresponses},
    {"QEB", kw_qebiiresponses},
    {"SCRAMBLESEED", kw_scrambleseed},
    {"SS", kw_scrambleseed},
    {"GROUPING", kw_grouping},
    {"G", kw_grouping},
    {"SCRAMBLE", kw_scramble},
    {"S", kw_scramble},
    {NULL, kw_none},
};

// Null before the first keyword and again after a release. It changes together with keywordcap: a
// null buffer goes with capacity 0, which makes the next growth start from nothing.
static char *keywordbuf;
static int keywordcap;

// Compares against the character range directly, so the result does not depend on the locale, and
// a negative char is simply no digit, where the C library's isdigit needs a value in unsigned char
// range.
int lexdigit(char c)
{
    return c >= '0' && c <= '9';
}

// Folds a to z only and leaves other bytes as they are. Names are folded before the lookup but
// table spellings are not, so a spelling written with a lower-case letter could never be matched.
char lexupper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// Adds one step to the capacity. On failure both the pointer and the capacity keep their old
// values, so the caller still owns a usable block of the old size. A null pointer with capacity 0
// is a valid start, since realloc then allocates afresh.
bool growkeywordbuf(char **buf, int *capacity)
{
    // Tested by subtraction from INT_MAX because adding first could overflow the int. Past this
    // test, the capacity plus the step and the spare still fits.
    if (*capacity > INT_MAX - KEYWORDSTEP - KEYWORDSPARE) {
        diaglog("Keyword realloc fail %d", *capacity);
        return false;
    }
    int asked = *capacity + KEYWORDSTEP;
    // The result goes to a local first: a failed realloc returns null but leaves the old block
    // allocated, and storing that null in the caller's pointer would lose the block.
    char *grown = (char *)realloc(*buf, (size_t)asked + KEYWORDSPARE);
    if (!grown) {
        diaglog("Keyword realloc fail %d", asked);
        return false;
    }
    *buf = grown;
    *capacity = asked;
    return true;
}

/* Appends one byte to the lexer buffer, growing it first when full. */
static bool putkeywordbyte(int *len, char c)
{
    // Growing when the length equals the capacity keeps the length at or below the capacity after
    // the store, which the later write of the terminator at index len relies on. Byte 65 of a text
    // is the first to trigger a second step, from 64 to 128.
    if (*len >= keywordcap && !growkeywordbuf(&keywordbuf, &keywordcap))
        return false;
    keywordbuf[(*len)++] = c;
    return true;
}

/* The argument's leading integer: white space, an optional sign, digits.
   Accumulated in a wider type and stopped as soon as it leaves int's range,
   so an over-long number is reported as no number rather than wrapped. */
static int leadinginteger(const char *s, int *value)
{
    *value = 0;
    s = skipblanks(s, blanks_white);
    // The sign is noted before it is skipped, because the range limit below differs for negative
    // numbers.
    int negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    // A bare sign, an empty argument or one that starts with text is no number, and the value
    // stays 0. Text after the digits does not matter: "12abc" gives 12.
    if (!lexdigit(*s))
        return 0;
    // The negative side reaches one further. "-2147483648" accumulates to 2147483648, equals its
    // limit and is accepted, while "2147483648" without the sign exceeds 2147483647 and is
    // refused.
    long long limit = negative ? -(long long)INT_MIN : (long long)INT_MAX;
    long long n = 0;
    for (; lexdigit(*s); s++) {
        n = n * 10 + (*s - '0');
        // Checked after each digit, so n is at most ten times the limit plus nine when tested, far
        // inside long long however many digits follow. The value is still 0 at this return.
        if (n > limit)
            return 0;
    }
    *value = (int)(negative ? -n : n);
    return 1;
}

/* A comment row matches every name that begins with its spelling, so it
   also clashes with every later spelling that does. */
static bool rowmatches(const keywordrow *row, const char *name)
{
    // Only the spelling's own length is compared, so "REMARK" and "!note" are both comments
    // although neither is a row. Other rows need the whole name to agree.
    if (row->code == kw_rem)
        return strncmp(name, row->spelling, strlen(row->spelling)) == 0;
    return strcmp(name, row->spelling) == 0;
}

// The scan stops at the first match, so row order decides. A new spelling that begins with REM or
// ! is reachable only if its row stands above the comment rows. An empty name matches no row and
// gives kw_none.
static int lookupkeyword(const char *name)
{
    for (const keywordrow *row = keywords; row->spelling; row++)
        if (rowmatches(row, name))
            return row->code;
    return kw_none;
}

/* Every failure leaves the cursor where it was found. */
static int lexfail(const char **cursor, const char *at)
{
    *cursor = at;
    // Handing back kw_none here lets the lexer set the cursor and leave in one statement. The
    // cursor is not put back to the start of the keyword.
    return kw_none;
}

// Receives the position already advanced to the end, so after this failure the cursor is no longer
// before end. A caller can tell it by that from an unknown keyword, which stops earlier.
static int endofinput(int quiet, const char **cursor, const char *at)
{
    if (!quiet)
        diaglog("End of input reached parsing keyword");
    return lexfail(cursor, at);
}

// Reads from the cursor and looks at no byte at or beyond end. On success the cursor stands after
// the closing '>'. Argument, number and numbervalid are written only on success, so after kw_none
// they hold whatever the caller had put there. The quiet flag silences the end, unknown and
// missing '>' messages, but a failed buffer growth is logged regardless.
int parsekeyword(int quiet, const char **cursor, const char *end, char **argument, int *number,
                 int *numbervalid)
{
    // Pointer and capacity are both reset, so a further null call frees nothing and a later
    // keyword allocates again. Any argument pointer handed out earlier is dead after this.
    if (!cursor) {
        free(keywordbuf);
        keywordbuf = NULL;
        keywordcap = 0;
        return kw_none;
    }
    const char *p = *cursor;
    if (p >= end)
        return endofinput(quiet, cursor, p);

    // Skips any mix of opening brackets and white space, so the cursor may stand before the '<' or
    // already inside it. A zero byte ends the skip and then yields an empty name, which fails as
    // unknown.
    while (*p && (*p == '<' || isblankin(*p, blanks_white)))
        if (++p >= end)
            return endofinput(quiet, cursor, p);

    // The name may be empty, as in "<>", and then no byte is appended to trigger the allocation.
    // The terminator written below needs a buffer even so.
    if (!keywordbuf && !growkeywordbuf(&keywordbuf, &keywordcap))
        return lexfail(cursor, p);

    int len = 0;
    // A double quote ends the name without being consumed, so BMP"pic" splits into BMP and "pic"
    // with no blank between. A digit does not end it: "FD 30" gives FD and 30, but "FD30" is
    // looked up whole and is unknown.
    while (*p && !isblankin(*p, blanks_white) && *p != '"' && *p != '>' && *p != ';') {
        if (!putkeywordbyte(&len, lexupper(*p)))
            return lexfail(cursor, p);
        if (++p >= end)
            return endofinput(quiet, cursor, p);
    }
    // Blanks between name and argument are dropped here, so they do not reach the argument. Blanks
    // at the argument's end are kept.
    while (*p && isblankin(*p, blanks_white))
        if (++p >= end)
            return endofinput(quiet, cursor, p);
    keywordbuf[len] = 0;

    int code = lookupkeyword(keywordbuf);
    // The name must be resolved before the argument is read, as both use the same buffer and the
    // name is gone afterwards.
    if (code == kw_none) {
        // The precision caps the logged text at 700 characters, because the buffer itself grows
        // with its input.
        if (!quiet)
            diaglog("Unknown keyword <%.700s>", keywordbuf);
        return lexfail(cursor, p);
    }

    /* The argument overwrites the name.  A '>' inside double quotes is
       text; a ';' ends the keyword even there. */
    len = 0;
    // Toggles at each double quote, and the quotes themselves are stored. In BMP "a>b"> the first
    // '>' is met with the flag set and copied, the second with it cleared and ends the keyword,
    // leaving "a>b" with its quotes as the argument.
    int quoted = 0;
    // The argument keeps its letter case, unlike the name. With an unclosed quote a '>' no longer
    // stops the loop, which then runs on to a ';', a zero byte or the end of the input.
    while (*p && *p != ';' && (*p != '>' || quoted)) {
        if (*p == '"')
            quoted = !quoted;
        if (!putkeywordbyte(&len, *p))
            return lexfail(cursor, p);
        if (++p >= end)
            return endofinput(quiet, cursor, p);
    }
    keywordbuf[len] = 0;
    // The text logged here is the argument read so far, since the name has been overwritten. The
    // cursor stays on the ';'.
    if (*p == ';') {
        if (!quiet)
            diaglog("Keyword missing closing > <%.700s>", keywordbuf);
        return lexfail(cursor, p);
    }
    // The '>' is stepped over, and at least one more byte must lie before end, or the keyword
    // counts as cut off by the end of input. A zero byte also closes a keyword but is not stepped
    // over, so the cursor remains on it.
    if (*p == '>' && ++p >= end)
        return endofinput(quiet, cursor, p);

    *cursor = p;
    // This points into the lexer's own buffer, which the caller may modify but must not free. The
    // next keyword overwrites it and may move it by growing.
    if (argument)
        *argument = keywordbuf;
    // The argument text is left whole, the integer being an extra reading of its start. Without a
    // valid integer the number is set to 0, so a caller that must tell "0" from no number has to
    // ask for numbervalid, which is written only when number is requested too.
    if (number) {
        int valid = leadinginteger(keywordbuf, number);
        if (numbervalid)
            *numbervalid = valid;
    }
    return code;
}

// Gives the first spelling in table order, whatever the item used: a keyword written as * is named
// CLOCKON. The closing row ends the loop before its code is compared, so kw_none gives "Unknown",
// like a code with no row. The result is constant text, unaffected by later lexer calls.
const char *keywordname(int code)
{
    for (const keywordrow *row = keywords; row->spelling; row++)
        if (row->code == code)
            return row->spelling;
    return "Unknown";
}

// Takes the rows as a parameter, so a table other than the built-in one can be checked. It must
// end with a row whose spelling is null. Two spellings of one code are no clash, but the same
// spelling twice is one even when the codes agree.
int checkkeywordrows(const keywordrow *rows)
{
    int clashes = 0;
    // Each row is tested only against those below it, because the lookup lets the upper row win. A
    // comment row above REMOVE would clash with it, while the same two in reverse order would not,
    // as REMOVE is then found first.
    for (const keywordrow *i = rows; i->spelling; i++)
        for (const keywordrow *j = i + 1; j->spelling; j++)
            if (rowmatches(i, j->spelling)) {
                // Names the upper row, the one that hides the other. Pairs are counted, not
                // spellings, so three equal rows give three messages and a count of 3.
                msgbox(boxowner, errorcaption, "Multiple use of keyword %s", i->spelling);
                clashes++;
            }
    return clashes;
}

// The count is dropped: a clash is shown in a message box and the program goes on, with the upper
// row of the pair in force.
void checkkeywordtable(void)
{
    checkkeywordrows(keywords);
}
