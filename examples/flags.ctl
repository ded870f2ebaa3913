; flags.ctl -- the flag rules of the network's nodelist.
;
; tolvar compiles this file into quick.lst whenever its time stamp changes
; (or with -COM) and checks the flags field of every nodelist line against
; it. Lines starting with ';' are comments. Statements:
;
;   FLAGS  f1,f2 ...    valid flags (separate them by spaces or commas)
;   UFLAGS f1,f2 ...    valid user flags, written after the U marker
;                       (U,ZEC or UZEC)
;   RFLAGS f <g1,g2>    f makes g1 and g2 redundant: they are dropped
;   OFLAGS f <g>        the obsolete flag f is replaced by g
;
; Write exactly one space between the flag and the '<' of a rule. Upper
; and lower case count: a flag written in another case than here is
; reported and corrected. A '*' ends a flag as a wildcard (G* admits every
; G flag). Keep each line below 253 characters.

; ---- Operating conditions ----------------------------------------------
; CM  continuous mail       ICM internet continuous mail
; MO  mail only             LO  accepts calls from listed nodes only
; MN  no compression
FLAGS CM,ICM,MO,LO,MN

; ---- Modem protocols ----------------------------------------------------
FLAGS V22,V29,V32,V32B,V34,V90C,V90S,X2C,X2S,Z19
; Older and vendor protocols, still listed by some systems.
FLAGS HST,H14,H16,H96,MAX,PEP,CSP,ZYX,VFC,V32T

; ---- Error correction and compression ----------------------------------
FLAGS MNP,V42,V42B

; ---- ISDN ---------------------------------------------------------------
FLAGS ISDN,V110L,V110H,V120L,V120H,X75

; ---- Session and file request capabilities ------------------------------
; XA all requests; XB, XC, XP, XR, XW, XX subsets of them.
FLAGS XA,XB,XC,XP,XR,XW,XX

; ---- Mail hours ---------------------------------------------------------
; #nn: the zone mail hour the system keeps. A combined flag such as #02#09
; is valid when each of its parts is; #? is the name it is checked under.
FLAGS #01,#02,#08,#09,#18,#20,#?

; ---- Online times and gateways -----------------------------------------
; Tyz admits every T flag of two letters a..x (Tgx, TAB); G* every G flag.
FLAGS Tyz,G*

; ---- Internet -----------------------------------------------------------
; Written with an optional port or host after a ':' (IBN:24554,
; INA:node.example.org); checked without it.
FLAGS IBN,IFC,IFT,ITN,IVM,INA,IP,IMI,ISE,ITX,IUC,IEM,INO4

; ---- Other standard flags -----------------------------------------------
FLAGS PING

; ---- User flags ---------------------------------------------------------
; ZEC, REC, NEC, NC  zone, region, net and network coordinators' systems
; SDS, SMH           distribution systems
; RPK, ENC, CDP      regional pointlist keeper, encrypted and pre-arranged
;                    mail
UFLAGS ZEC,REC,NEC,NC,SDS,SMH,RPK,ENC,CDP

; ---- Redundancy ---------------------------------------------------------
; A flag that another flag of the line already implies is dropped.
RFLAGS XA <XB,XC,XP,XR,XW,XX>
RFLAGS V32B <V32>
RFLAGS V42B <V42,MNP>
RFLAGS V42 <MNP>
RFLAGS H16 <H14,HST>

; ---- Replacements -------------------------------------------------------
; The old ISDN flags and their current names.
OFLAGS ISDNA <V110L>
OFLAGS ISDNB <V110H>
OFLAGS ISDNC <X75>
