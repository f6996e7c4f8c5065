# The core modules from the bottom up, and the modules each one may use.
# A module may use only modules listed before it. The build links each
# module to what it declares (checked against this table at configure time),
# and cmake/check_layers.cmake (run by every build) checks every #include of
# the tree against it.
set(QUILLARK_CORE_MODULES text io words threads secrets session web catalog model lists collect lookup search analysis page_source prices links keywords item shop history rank watch notify)

set(QUILLARK_CORE_USES_text "")
set(QUILLARK_CORE_USES_io "")
set(QUILLARK_CORE_USES_words text io)
set(QUILLARK_CORE_USES_threads "")
set(QUILLARK_CORE_USES_secrets text io)
set(QUILLARK_CORE_USES_session text io threads secrets)
set(QUILLARK_CORE_USES_web text io threads session)
set(QUILLARK_CORE_USES_catalog text web)
set(QUILLARK_CORE_USES_model "")
set(QUILLARK_CORE_USES_lists text io model)
set(QUILLARK_CORE_USES_collect text threads session web model)
set(QUILLARK_CORE_USES_lookup text threads web model lists)
set(QUILLARK_CORE_USES_search text threads web model lists collect)
set(QUILLARK_CORE_USES_analysis text io web model lists)
set(QUILLARK_CORE_USES_page_source text web model lists search)
set(QUILLARK_CORE_USES_prices text web model analysis)
set(QUILLARK_CORE_USES_links text web catalog)
set(QUILLARK_CORE_USES_keywords text threads web)
set(QUILLARK_CORE_USES_item text io threads web catalog model lists lookup analysis)
set(QUILLARK_CORE_USES_shop text threads web catalog model lists collect)
set(QUILLARK_CORE_USES_history text io session model lists search)
set(QUILLARK_CORE_USES_rank text threads web model lists collect search item)
set(QUILLARK_CORE_USES_watch text io threads session web catalog model lists collect search shop history rank)
set(QUILLARK_CORE_USES_notify text io threads secrets session web model history watch)
