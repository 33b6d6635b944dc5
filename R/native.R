# The two registered routines of the compiled code.

mdscale_engine <- function(dissim, weights, pair_i, pair_j, n_points, conf, criterion, tie_mode,
                           target_products, product_weights, point_weights, max_iter, tol,
                           step_tol, trace, memory_size, window) {
  .Call(`_Tavimor_mdscale_engine`, dissim, weights, pair_i, pair_j, n_points, conf, criterion,
        tie_mode, target_products, product_weights, point_weights, max_iter, tol, step_tol,
        trace, memory_size, window)
}

mdscale_evalgrad <- function(dissim, weights, pair_i, pair_j, n_points, conf, criterion,
                             tie_mode, target_products, product_weights, point_weights) {
  .Call(`_Tavimor_mdscale_evalgrad`, dissim, weights, pair_i, pair_j, n_points, conf, criterion,
        tie_mode, target_products, product_weights, point_weights)
}
