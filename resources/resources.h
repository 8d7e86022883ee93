/* Identifiers of the program's resources: the main window's menu, accelerators and icon, the
   menu commands, and the two dialogs. */
#ifndef VIMORA_RESOURCES_H
#define VIMORA_RESOURCES_H

#define ID_MAINWND 256

#define IDM_FILE 50
#define IDM_LOAD 51
#define IDM_SAVE 52
#define IDM_LOADSLIDES 53
#define IDM_ABOUT 54
#define IDM_DRAWING 55
#define IDM_KEEPSCALED 56
#define IDM_CLEAR 57
#define IDM_PALETTE 58
#define IDM_PROPORTIONS 59
#define IDM_SLIDE 60
#define IDM_RESTART 61
#define IDM_PAUSE 62
#define IDM_TERMINATE 63
#define IDM_FORWARD 64
#define IDM_BACKWARD 65
#define IDM_EXITMENU 66
#define IDM_EXIT 67
#define IDM_RESUME 68
#define IDM_HELP 69
#define IDM_NOFRAME 70
#define IDM_SAVERLE 71
#define IDM_VIEW 72
#define IDM_FIT 73
#define IDM_ACTUALSIZE 74
#define IDM_ZOOMIN 75
#define IDM_ZOOMOUT 76
#define IDM_SHRINKONLY 77
#define IDM_FULLSCREEN 78
#define IDM_ANIMATE 79

#define IDD_ABOUT 20
#define IDD_HELP 21

#ifdef __cplusplus
#include "host_res.h"
/* The program's resources (program_resources.cpp), registered with the host at start. */
extern "C" const RESOURCETABLE ProgramResources;
#endif

#endif
