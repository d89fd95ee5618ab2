// Resource and control numbers of the Windows stub.
#define IDD_SEALSTUB 102
#define IDB_RULE 129
#define IDB_BANNER 130
#define IDB_PADLOCK 131
#define IDI_SEALSTUB 132
#define IDC_BANNER 1000
#define IDC_PASSWORD 1002
#define IDC_HEADING 1003
#define IDC_RULE 1004
#define IDC_PADLOCK 1005
#define IDC_PROMPT 1006
#define IDC_NOTE 1007
#define IDC_HINT 1008
#define IDR_PAYLOAD 138
