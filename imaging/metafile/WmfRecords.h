#pragma once

#include <QtGlobal>

// The functions a Windows metafile names its records by: the 16-bit field
// after each record's length, as the WMF format defines them ([MS-WMF]
// 2.1.1.1). Only those this program reads or sorts are named.
// A placeable WMF begins with kWmfPlaceableKey and a header of
// kWmfPlaceableBytes before the metafile's own header of kWmfHeaderBytes;
// the records follow.
inline constexpr quint32 kWmfPlaceableKey = 0x9AC6CDD7u;
inline constexpr int kWmfPlaceableBytes = 22;
inline constexpr int kWmfHeaderBytes = 18;

enum WmfRecordFunction : quint16 {
    MetaEof = 0x0000,
    MetaSaveDc = 0x001E,
    MetaSetBkColor = 0x0201,
    MetaSetBkMode = 0x0102,
    MetaSetMapMode = 0x0103,
    MetaSetPolyFillMode = 0x0106,
    MetaSetTextAlign = 0x012E,
    MetaSetTextColor = 0x0209,
    MetaSetWindowOrg = 0x020B,
    MetaSetWindowExt = 0x020C,
    MetaOffsetWindowOrg = 0x020F,
    MetaScaleWindowExt = 0x0410,
    MetaRestoreDc = 0x0127,
    MetaSelectClipRegion = 0x012C,
    MetaSelectObject = 0x012D,
    MetaDeleteObject = 0x01F0,
    MetaCreatePatternBrush = 0x01F9,
    MetaCreatePenIndirect = 0x02FA,
    MetaCreateFontIndirect = 0x02FB,
    MetaCreateBrushIndirect = 0x02FC,
    MetaDibCreatePatternBrush = 0x0142,
    MetaCreatePalette = 0x00F7,
    MetaSelectPalette = 0x0234,
    MetaCreateRegion = 0x06FF,
    MetaLineTo = 0x0213,
    MetaMoveTo = 0x0214,
    MetaExcludeClipRect = 0x0415,
    MetaIntersectClipRect = 0x0416,
    MetaEllipse = 0x0418,
    MetaRectangle = 0x041B,
    MetaSetPixel = 0x041F,
    MetaTextOut = 0x0521,
    MetaPolygon = 0x0324,
    MetaPolyline = 0x0325,
    MetaPolyPolygon = 0x0538,
    MetaRoundRect = 0x061C,
    MetaPatBlt = 0x061D,
    MetaArc = 0x0817,
    MetaPie = 0x081A,
    MetaChord = 0x0830,
    MetaBitBlt = 0x0922,
    MetaExtTextOut = 0x0A32,
    MetaStretchBlt = 0x0B23,
    MetaSetDibToDev = 0x0D33,
    MetaDibBitBlt = 0x0940,
    MetaDibStretchBlt = 0x0B41,
    MetaStretchDib = 0x0F43,
};
