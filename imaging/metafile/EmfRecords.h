#pragma once

#include <QtGlobal>

// The numbers an enhanced metafile names its records and EMF+ objects by, as
// the EMF and EMF+ formats define them ([MS-EMF] 2.1.1, [MS-EMFPLUS]
// 2.1.1.22). Only those this program reads or sorts are named.

// EMF record types: the first 32-bit field of every EMF record.
enum EmfRecordType : quint32 {
    EmrHeader = 1,
    EmrPolyBezier = 2,
    EmrPolygon = 3,
    EmrPolyline = 4,
    EmrPolyBezierTo = 5,
    EmrPolylineTo = 6,
    EmrPolyPolyline = 7,
    EmrPolyPolygon = 8,
    EmrSetWindowExtEx = 9,
    EmrSetWindowOrgEx = 10,
    EmrSetViewportExtEx = 11,
    EmrSetViewportOrgEx = 12,
    EmrEof = 14,
    EmrSetPixelV = 15,
    EmrSetMapMode = 17,
    EmrScaleViewportExtEx = 31,
    EmrScaleWindowExtEx = 32,
    EmrSetWorldTransform = 35,
    EmrModifyWorldTransform = 36,
    EmrCreateBrushIndirect = 39,
    EmrEllipse = 42,
    EmrRectangle = 43,
    EmrRoundRect = 44,
    EmrArc = 45,
    EmrChord = 46,
    EmrPie = 47,
    EmrExtFloodFill = 53,
    EmrLineTo = 54,
    EmrArcTo = 55,
    EmrFillPath = 62,
    EmrStrokeAndFillPath = 63,
    EmrStrokePath = 64,
    EmrComment = 70,
    EmrFillRgn = 71,
    EmrFrameRgn = 72,
    EmrInvertRgn = 73,
    EmrPaintRgn = 74,
    EmrBitBlt = 76,
    EmrStretchBlt = 77,
    EmrMaskBlt = 78,
    EmrPlgBlt = 79,
    EmrSetDiBitsToDevice = 80,
    EmrStretchDiBits = 81,
    EmrExtTextOutA = 83,
    EmrExtTextOutW = 84,
    EmrPolyBezier16 = 85,
    EmrPolygon16 = 86,
    EmrPolyline16 = 87,
    EmrPolyBezierTo16 = 88,
    EmrPolylineTo16 = 89,
    EmrPolyPolyline16 = 90,
    EmrPolyPolygon16 = 91,
    EmrPolyDraw16 = 92,
    EmrPolyTextOutA = 96,
    EmrPolyTextOutW = 97,
    EmrSmallTextOut = 108,
    EmrAlphaBlend = 114,
    EmrTransparentBlt = 116,
    EmrGradientFill = 118,
};

// EMF+ object types: bits 8 to 14 of an EMF+ Object record's flags.
enum EmfPlusObjectType : int {
    EmfPlusObjectInvalid = 0,
    EmfPlusObjectBrush = 1,
    EmfPlusObjectPen = 2,
    EmfPlusObjectPath = 3,
    EmfPlusObjectRegion = 4,
    EmfPlusObjectImage = 5,
    EmfPlusObjectFont = 6,
    EmfPlusObjectStringFormat = 7,
    EmfPlusObjectImageAttributes = 8,
    EmfPlusObjectCustomLineCap = 9,
};

// EMF+ brush types: the second 32-bit field of an EMF+ brush object.
enum EmfPlusBrushType : quint32 {
    EmfPlusBrushSolidColor = 0,
    EmfPlusBrushHatchFill = 1,
    EmfPlusBrushTextureFill = 2,
    EmfPlusBrushPathGradient = 3,
    EmfPlusBrushLinearGradient = 4,
};
