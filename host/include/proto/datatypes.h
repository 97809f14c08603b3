// datatypes.library: pictures from files. The host reads BMP and IFF ILBM; other files are refused
// (IoErr DTERROR_UNKNOWN_DATATYPE). DTM_PROCLAYOUT makes the destination bitmap for PDTA_Screen's screen:
// remapped to shared pens (OBP_Precision, default PRECISION_IMAGE) on palette screens, RGB on RTG screens.
#pragma once
#include <datatypes/datatypes.h>
#include <datatypes/pictureclass.h>

struct Window;
struct Requester;

extern "C" {

Object* NewDTObjectA(APTR name, const struct TagItem* attrs);
void DisposeDTObject(Object* o);
ULONG GetDTAttrsA(Object* o, const struct TagItem* attrs);
ULONG GetDTAttrs(Object* o, ...);
IPTR DoDTMethodA(Object* o, struct Window* win, struct Requester* req, Msg msg);
IPTR DoDTMethod(Object* o, struct Window* win, struct Requester* req, ULONG methodID, ...);

}  // extern "C"
