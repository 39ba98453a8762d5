/* Resource identifiers shared by the resource script and the code. */
#ifndef RESOURCES_RESOURCE_H
#define RESOURCES_RESOURCE_H

#define IDI_VORN 1

/* The built-in introduction's item files (RCDATA): the main one and its
   four further sections, run as "introduction" and "introduction2" to
   "introduction5". */
#define IDR_INTRODUCTION 112
#define IDR_INTRODUCTION2 113
#define IDR_INTRODUCTION3 114
#define IDR_INTRODUCTION4 115
#define IDR_INTRODUCTION5 116
#define INTRODUCTION_FILES 5

/* Dialog resources of the in-window dialogs. */
#define IDD_RUN 1
#define IDD_VOX 3
#define IDD_ABOUT 4

/* The control window's menu commands. */
#define IDM_RUNITEMFILE 11842
#define IDM_TESTVOX 11843
#define IDM_ABOUT 11844
#define IDM_HELPTOPICS 11845
#define IDM_EXIT 11846
#define IDM_EXITDIALOG 11847

#endif
