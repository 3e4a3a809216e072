// Resource ids of the Windows templates (rezuz.rc): the main window, the six
// pages, the icon and the banner. The controls inside the templates keep the
// numbers of the forms (the resourceId of each .ui control).
#pragma once

// Static texts, group boxes and the banner: controls no code asks for.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDI_REZUZ 128
#define IDB_BANNER 137

#define IDD_MAIN_WINDOW 102
#define IDD_PAGE_COM 130
#define IDD_PAGE_CONFIG 132
#define IDD_PAGE_EX_CONF 133
#define IDD_PAGE_SAMPLE_CAL 134
#define IDD_PAGE_CUR_CAL 135
#define IDD_PAGE_LOOP_CAL 136

// The status line of the main window; the Qt host builds it in code.
#define IDC_STATUS_PORT 1060
#define IDC_STATUS_OUTCOME 1061
#define IDC_STATUS_TRAFFIC 1062
#define IDC_STATUS_TREND 1063
