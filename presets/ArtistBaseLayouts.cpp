/*
 * Holds the four JSON texts that decide module order, removed modules and sends for the base
 * racks. buildArtistBaseStates pairs text i with document i and hands both to makeArtistBaseState,
 * which copies across the keys it knows and leaves the document's own value wherever a key is
 * absent. None of the texts has "preset_chain", so that one stays as the document has it. A text
 * that fails to parse adds no keys and raises no error, so a typing slip here shows up as a rack
 * with the document's own layout. The include is needed: its extern declaration gives this const
 * array external linkage.
 */
#include "presets/ArtistBase.h"

// The rack layouts laid over the four base documents. Layouts 0 to 2 leave the console strip
// out of the order: the state load completes it in its default place and, as their documents
// carry no switch for it, takes it out of the chain.

namespace zarvik
{

// The order of the texts is fixed by ArtistPreset::baseIndex, and a missing entry would be a null
// pointer. "hosted_slots" is not copied; makeArtistBaseState writes an empty list itself. Line
// breaks inside the raw strings are JSON whitespace and vanish when the state is written on one
// line. All four remove "curvex2", which applyArtistRow places for rows with secondCurve; "ce1x2"
// is the one copy none removes. Layout 1 removes ghost, ce1 and spool, so its send_groups name
// lumen alone. A removed module returns through its switch: "clip_on" at 1 loses its last three
// characters and restores "clip".
const char* const artistBaseLayouts[artistBaseCount] {
    R"({"hosted_slots": [],
        "effect_order": "pitch,pre1073,pre1073x2,pre1073x3,pre1073x4,curve,curvex2,curvex3,curvex4,tdeess,tdeessx2,tdeessx3,tdeessx4,comp,eqp1a,eqp1ax2,eqp1ax3,eqp1ax4,comp2,cl1b,cl1bx2,cl1bx3,cl1bx4,distress,distressx2,distressx3,distressx4,tape,tapex2,tapex3,tapex4,tair,tairx2,tairx3,tairx4,limiter,demon,clip,clipx2,clipx3,clipx4,width,voices,voicesx2,voicesx3,voicesx4,echo201,echo201x2,echo201x3,echo201x4,spool,spoolx2,spoolx3,spoolx4,ce1,ce1x2,ce1x3,ce1x4,verb224,verb224x2,verb224x3,verb224x4,lumen,lumenx2,lumenx3,lumenx4,ghost,tlim,tlimx2,tlimx3,tlimx4",
        "removed_modules": "pre1073x2,pre1073x3,pre1073x4,curvex2,curvex3,curvex4,tdeessx2,tdeessx3,tdeessx4,eqp1ax2,eqp1ax3,eqp1ax4,cl1bx2,cl1bx3,cl1bx4,distressx2,distressx3,distressx4,tapex2,tapex3,tapex4,tairx2,tairx3,tairx4,clipx2,clipx3,clipx4,voicesx2,voicesx3,voicesx4,echo201x2,echo201x3,echo201x4,spoolx2,spoolx3,spoolx4,ce1x3,ce1x4,verb224x2,verb224x3,verb224x4,lumenx2,lumenx3,lumenx4,tlimx2,tlimx3,tlimx4,comp2,echo201,verb224,voices,tape,width,distress,clip",
        "send_groups": "ghost:3,ce1:1,spool:1,lumen:2",
        "send_layout": {"names": ["Delay", "Reverb", "SEND C", "SEND D"], "order": [1, 2, 3, 4]},
        "hw_units": 3})",
    R"({"hosted_slots": [],
        "effect_order": "pitch,pre1073,pre1073x2,pre1073x3,pre1073x4,curve,curvex2,curvex3,curvex4,tdeess,tdeessx2,tdeessx3,tdeessx4,comp,eqp1a,eqp1ax2,eqp1ax3,eqp1ax4,comp2,cl1b,cl1bx2,cl1bx3,cl1bx4,distress,distressx2,distressx3,distressx4,tape,tapex2,tapex3,tapex4,tair,tairx2,tairx3,tairx4,limiter,demon,clip,clipx2,clipx3,clipx4,width,voices,voicesx2,voicesx3,voicesx4,echo201,echo201x2,echo201x3,echo201x4,spool,spoolx2,spoolx3,spoolx4,ce1,ce1x2,ce1x3,ce1x4,verb224,verb224x2,verb224x3,verb224x4,lumen,lumenx2,lumenx3,lumenx4,ghost,tlim,tlimx2,tlimx3,tlimx4",
        "removed_modules": "pre1073x2,pre1073x3,pre1073x4,curvex2,curvex3,curvex4,tdeessx2,tdeessx3,tdeessx4,eqp1ax2,eqp1ax3,eqp1ax4,cl1bx2,cl1bx3,cl1bx4,distressx2,distressx3,distressx4,tapex2,tapex3,tapex4,tairx2,tairx3,tairx4,clipx2,clipx3,clipx4,voicesx2,voicesx3,voicesx4,echo201x2,echo201x3,echo201x4,spoolx2,spoolx3,spoolx4,ce1x3,ce1x4,verb224x2,verb224x3,verb224x4,lumenx2,lumenx3,lumenx4,tlimx2,tlimx3,tlimx4,comp2,echo201,verb224,voices,tape,width,distress,tlim,demon,ghost,ce1,spool",
        "send_groups": "lumen:1",
        "send_layout": {"names": ["Delay", "Reverb", "SEND C", "SEND D"], "order": [1, 2, 3, 4]},
        "hw_units": 3})",
    R"({"hosted_slots": [],
        "effect_order": "pitch,pre1073,pre1073x2,pre1073x3,pre1073x4,curve,curvex2,curvex3,curvex4,tdeess,tdeessx2,tdeessx3,tdeessx4,comp,eqp1a,eqp1ax2,eqp1ax3,eqp1ax4,comp2,cl1b,cl1bx2,cl1bx3,cl1bx4,distress,distressx2,distressx3,distressx4,tape,tapex2,tapex3,tapex4,tair,tairx2,tairx3,tairx4,limiter,demon,clip,clipx2,clipx3,clipx4,width,voices,voicesx2,voicesx3,voicesx4,echo201,echo201x2,echo201x3,echo201x4,spool,spoolx2,spoolx3,spoolx4,ce1,ce1x2,ce1x3,ce1x4,verb224,verb224x2,verb224x3,verb224x4,lumen,lumenx2,lumenx3,lumenx4,ghost,tlim,tlimx2,tlimx3,tlimx4",
        "removed_modules": "pre1073x2,pre1073x3,pre1073x4,curvex2,curvex3,curvex4,tdeessx2,tdeessx3,tdeessx4,eqp1ax2,eqp1ax3,eqp1ax4,cl1bx2,cl1bx3,cl1bx4,distressx2,distressx3,distressx4,tapex2,tapex3,tapex4,tairx2,tairx3,tairx4,clipx2,clipx3,clipx4,voicesx2,voicesx3,voicesx4,echo201x2,echo201x3,echo201x4,spoolx2,spoolx3,spoolx4,ce1x3,ce1x4,verb224x2,verb224x3,verb224x4,lumenx2,lumenx3,lumenx4,tlimx2,tlimx3,tlimx4,comp2,echo201,verb224,voices,tape,tlim,clip",
        "send_groups": "ghost:3,ce1:1,spool:1,lumen:2",
        "send_layout": {"names": ["Delay", "Reverb", "SEND C", "SEND D"], "order": [1, 2, 3, 4]},
        "hw_units": 3})",
    R"({"hosted_slots": [],
        "effect_order": "pitch,pre1073,pre1073x2,pre1073x3,pre1073x4,curve,curvex2,curvex3,curvex4,tdeess,tdeessx2,tdeessx3,tdeessx4,comp,eqp1a,eqp1ax2,eqp1ax3,eqp1ax4,comp2,cl1b,cl1bx2,cl1bx3,cl1bx4,distress,distressx2,distressx3,distressx4,tape,tapex2,tapex3,tapex4,tair,tairx2,tairx3,tairx4,limiter,demon,clip,clipx2,clipx3,clipx4,width,voices,voicesx2,voicesx3,voicesx4,echo201,echo201x2,echo201x3,echo201x4,spool,spoolx2,spoolx3,spoolx4,ce1,ce1x2,ce1x3,ce1x4,verb224,verb224x2,verb224x3,verb224x4,lumen,lumenx2,lumenx3,lumenx4,ghost,tlim,tlimx2,tlimx3,tlimx4,e4000,e4000x2,e4000x3,e4000x4",
        "removed_modules": "pre1073x2,pre1073x3,pre1073x4,curvex2,curvex3,curvex4,tdeessx2,tdeessx3,tdeessx4,eqp1ax2,eqp1ax3,eqp1ax4,cl1bx2,cl1bx3,cl1bx4,distressx2,distressx3,distressx4,tapex2,tapex3,tapex4,tairx2,tairx3,tairx4,clipx2,clipx3,clipx4,voicesx2,voicesx3,voicesx4,echo201x2,echo201x3,echo201x4,spoolx2,spoolx3,spoolx4,ce1x3,ce1x4,verb224x2,verb224x3,verb224x4,lumenx2,lumenx3,lumenx4,tlimx2,tlimx3,tlimx4,comp2,echo201,verb224,voices,width,distress,clip,demon,e4000,e4000x2,e4000x3,e4000x4",
        "send_groups": "ghost:3,ce1:1,spool:1,lumen:2",
        "send_layout": {"names": ["Delay", "Reverb", "SEND C", "SEND D"], "order": [1, 2, 3, 4]},
        "hw_units": 3})"
};

} // namespace zarvik
